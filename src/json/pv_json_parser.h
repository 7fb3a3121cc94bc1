// PVJsonParser: JSON text to a value in one call. It runs a
// PVJsonStreamParser over the whole text and keeps the failure's text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/value.h"

namespace pv {

class PVJsonParser {
public:
    static constexpr const char* kErrorDomain = "PVJsonParserErrorDomain";
    static constexpr unsigned kDefaultMaxDepth = 32;

    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }
    // The last failure's text.
    const std::string& error() const { return error_; }

    // The top-level dictionary or array of the UTF-8 text, or nullopt with
    // error() set. nullopt input is the missing ("nil") input.
    std::optional<Value> objectWithData(std::optional<std::string_view> data);
    std::optional<Value> objectWithString(std::optional<std::string_view> string) { return objectWithData(string); }
    // As objectWithString; a failure also fills *error (code 0, the message as
    // its localized description, domain kErrorDomain).
    std::optional<Value> objectWithString(std::optional<std::string_view> string, Error* error);

private:
    unsigned maxDepth_ = kDefaultMaxDepth;
    std::string error_;
};

}  // namespace pv
