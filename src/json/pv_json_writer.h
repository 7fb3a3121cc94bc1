// PVJsonWriter: a dictionary or array to compact JSON text in one call.
// It runs a PVJsonStreamWriter into an accumulator and keeps
// the failure's text.
#pragma once

#include <optional>
#include <string>

#include "json/pv_json_stream_writer.h"
#include "core/error.h"
#include "core/value.h"

namespace pv {

class PVJsonWriter {
public:
    static constexpr const char* kErrorDomain = "PVJsonWriterErrorDomain";
    static constexpr unsigned kDefaultMaxDepth = 32;

    unsigned maxDepth() const { return maxDepth_; }  // 0: no limit
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }
    void setProxyForJson(PVJsonProxyForJson proxy) { proxyForJson_ = std::move(proxy); }
    // The last failure's text.
    const std::string& error() const { return error_; }

    // The JSON text of a dictionary or array, or nullopt with error() set.
    std::optional<std::string> dataWithObject(const Value& value);
    std::optional<std::string> stringWithObject(const Value& value) { return dataWithObject(value); }
    // As stringWithObject; a failure also fills *error (code 0, the message
    // as its localized description, domain kErrorDomain).
    std::optional<std::string> stringWithObject(const Value& value, Error* error);

private:
    unsigned maxDepth_ = kDefaultMaxDepth;
    bool humanReadable_ = false;
    bool sortKeys_ = false;
    PVJsonProxyForJson proxyForJson_;
    std::string error_;
};

}  // namespace pv
