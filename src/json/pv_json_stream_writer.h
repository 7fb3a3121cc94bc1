// PVJsonStreamWriter: the event-driven JSON writer. Each write
// asks the current state where it may go and which separator comes first,
// then hands the bytes to its delegate.
#pragma once

#include <cstddef>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "json/pv_json_stream_writer_state.h"
#include "core/value.h"

namespace pv {

class PVJsonStreamWriterDelegate {
public:
    virtual ~PVJsonStreamWriterDelegate() = default;
    virtual void appendBytes(PVJsonStreamWriter& writer, const char* bytes, std::size_t length) = 0;
};

// Collects the written bytes.
class PVJsonStreamWriterAccumulator : public PVJsonStreamWriterDelegate {
public:
    void appendBytes(PVJsonStreamWriter& writer, const char* bytes, std::size_t length) override;

    const std::string& data() const { return data_; }
    std::string takeData() { return std::move(data_); }

private:
    std::string data_;
};

// The JSON stand-in of a value JSON cannot hold (bytes, dates), or nullopt.
// It plays the part of the platform's proxyForJson; nothing in the system
// sets one (the user-defaults store converts its bytes and dates itself).
using PVJsonProxyForJson = std::function<std::optional<Value>(const Value&)>;

class PVJsonStreamWriter {
public:
    static constexpr unsigned kDefaultMaxDepth = 32;

    PVJsonStreamWriter();

    // Not owned; must outlive the writes.
    PVJsonStreamWriterDelegate* delegate() const { return delegate_; }
    void setDelegate(PVJsonStreamWriterDelegate* delegate) { delegate_ = delegate; }
    unsigned maxDepth() const { return maxDepth_; }  // 0: no limit
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }
    bool sortKeys() const { return sortKeys_; }
    void setSortKeys(bool on) { sortKeys_ = on; }
    bool humanReadable() const { return humanReadable_; }
    void setHumanReadable(bool on) { humanReadable_ = on; }
    void setProxyForJson(PVJsonProxyForJson proxy) { proxyForJson_ = std::move(proxy); }

    // Each returns false on failure with error() set.
    bool writeObject(const Dictionary& dictionary);
    // An object whose keys may be of any kind (the platform's dictionaries
    // allow that); a key that is not a string fails.
    bool writeObject(const std::vector<std::pair<Value, Value>>& members);
    bool writeArray(const Array& array);
    bool writeObjectOpen();
    bool writeObjectClose();
    bool writeArrayOpen();
    bool writeArrayClose();
    bool writeNull();
    bool writeBool(bool value);
    bool writeNumber(const Value& number);  // a value that is not a number goes to writeValue
    bool writeString(std::string_view string);
    bool writeValue(const Value& value);

    const std::string& error() const { return error_; }
    void setError(std::string error) { error_ = std::move(error); }
    const PVJsonStreamWriterState& state() const { return *state_; }
    void setState(const PVJsonStreamWriterState& state) { state_ = &state; }
    const std::vector<const PVJsonStreamWriterState*>& stateStack() const { return stateStack_; }

    // Bytes for the delegate. They are gathered in a small buffer and reach
    // the delegate, in order, by the time the outermost write call returns.
    void appendBytes(const char* bytes, std::size_t length) {
        if (length <= sizeof buffer_ - buffered_) {
            std::memcpy(buffer_ + buffered_, bytes, length);
            buffered_ += length;
            if (calls_ == 0) flush();
        } else {
            appendLarge(bytes, length);
        }
    }
    void appendBytes(std::string_view bytes) { appendBytes(bytes.data(), bytes.size()); }

private:
    struct TransparentHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };

    // Counts the write calls in progress; the outermost one flushes on return.
    class Call {
    public:
        explicit Call(PVJsonStreamWriter& writer) : writer_(writer) { ++writer_.calls_; }
        ~Call() {
            if (--writer_.calls_ == 0) writer_.flush();
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        PVJsonStreamWriter& writer_;
    };

    void appendLarge(const char* bytes, std::size_t length);
    void flush();
    bool beginItem(bool canBeKey);
    bool writeOpen(const PVJsonStreamWriterState& start, char bracket);
    bool writeClose(char bracket);
    bool writeMember(const std::string& key, const Value& value);
    std::string_view escaped(std::string_view string, std::size_t first);

    PVJsonStreamWriterDelegate* delegate_ = nullptr;
    const PVJsonStreamWriterState* state_;
    std::vector<const PVJsonStreamWriterState*> stateStack_;
    unsigned maxDepth_ = kDefaultMaxDepth;
    bool sortKeys_ = false;
    bool humanReadable_ = false;
    std::string error_;
    PVJsonProxyForJson proxyForJson_;
    char buffer_[4096];
    std::size_t buffered_ = 0;
    int calls_ = 0;
    // Short strings that needed escapes, escaped, kept as long as the writer
    // lives (keys and short values come back); longer ones seldom repeat and
    // are escaped each time into longEscape_.
    static constexpr std::size_t kCachedEscapeMax = 64;
    std::unordered_map<std::string, std::string, TransparentHash, std::equal_to<>> escapeCache_;
    std::string scratch_;
    std::string longEscape_;
};

}  // namespace pv
