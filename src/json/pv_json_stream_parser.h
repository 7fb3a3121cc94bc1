// PVJsonStreamParser: the event-driven JSON parser. It pulls
// tokens from its PVJsonTokeniser, keeps one state per nesting level, builds
// the nested arrays and dictionaries and hands each finished top-level value
// to its delegate.
#pragma once

#include <cstddef>
#include <memory_resource>
#include <string>
#include <string_view>
#include <vector>

#include "json/pv_json_stream_parser_state.h"
#include "json/pv_json_tokeniser.h"
#include "core/value.h"

namespace pv {

class PVJsonStreamParser;

// Receives the finished top-level values (an array, or anything else).
class PVJsonStreamParserDelegate {
public:
    virtual ~PVJsonStreamParserDelegate() = default;
    virtual void foundArray(PVJsonStreamParser& /*parser*/, Value /*array*/) {}
    virtual void foundObject(PVJsonStreamParser& /*parser*/, Value /*object*/) {}
};

// Keeps the last array or object reported.
class PVJsonStreamParserAccumulator : public PVJsonStreamParserDelegate {
public:
    void foundArray(PVJsonStreamParser& parser, Value array) override;
    void foundObject(PVJsonStreamParser& parser, Value object) override;

    const Value& value() const { return value_; }
    Value takeValue() { return std::move(value_); }

private:
    Value value_;
};

class PVJsonStreamParser {
public:
    static constexpr unsigned kDefaultMaxDepth = 32;

    PVJsonStreamParser();

    // Not owned; must outlive the parse() calls.
    PVJsonStreamParserDelegate* delegate() const { return delegate_; }
    void setDelegate(PVJsonStreamParserDelegate* delegate) { delegate_ = delegate; }
    unsigned maxDepth() const { return maxDepth_; }
    void setMaxDepth(unsigned maxDepth) { maxDepth_ = maxDepth; }
    bool supportMultipleDocuments() const { return supportMultipleDocuments_; }
    void setSupportMultipleDocuments(bool on) { supportMultipleDocuments_ = on; }
    // Outer levels that are not built: their members go to the delegate.
    unsigned levelsToSkip() const { return levelsToSkip_; }
    void setLevelsToSkip(unsigned levels) { levelsToSkip_ = levels; }

    // Appends the bytes and parses as far as they go: Complete once the
    // outermost container has closed (and the rest is blank), WaitingForData
    // when the text stops early, Error with error() set.
    PVJsonStreamParserStatus parse(std::string_view data);

    const std::string& error() const { return error_; }
    const PVJsonStreamParserState& state() const { return *state_; }
    void setState(const PVJsonStreamParserState& state) { state_ = &state; }
    const std::pmr::vector<const PVJsonStreamParserState*>& stateStack() const { return stateStack_; }
    // The values of the containers being built, innermost last.
    const std::pmr::vector<Value>& valueStack() const { return values_; }

private:
    // One open container that is being built; its members wait on values_
    // (and its keys on keys_) from these positions on.
    struct Container {
        bool isObject;
        std::size_t firstValue;
        std::size_t firstKey;
    };

    PVJsonStreamParserStatus run();
    PVJsonStreamParserStatus fail(std::string message);
    void open(bool isObject);
    void close();
    void pushKey(std::string_view key);
    void report(Value&& value);

    PVJsonStreamParserDelegate* delegate_ = nullptr;
    unsigned maxDepth_ = kDefaultMaxDepth;
    bool supportMultipleDocuments_ = false;
    unsigned levelsToSkip_ = 0;
    const PVJsonStreamParserState* state_;
    std::string error_;
    PVJsonTokeniser tokeniser_;
    std::size_t depth_ = 0;
    // The stacks start in a buffer inside the parser, so that a small reply
    // costs no allocation beyond its values; a large one grows past it. The
    // memory is given back only with the parser, but as the stacks keep their
    // capacity when they shrink, it stays below twice their largest size.
    alignas(std::max_align_t) std::byte stackBuffer_[4096];
    std::pmr::monotonic_buffer_resource stackMemory_{stackBuffer_, sizeof stackBuffer_};
    // Built with the allocator constructor: braces would take the resource
    // pointer for an element (a Value made from it is a bool).
    std::pmr::vector<const PVJsonStreamParserState*> stateStack_ =
        std::pmr::vector<const PVJsonStreamParserState*>(&stackMemory_);
    std::pmr::vector<Container> containers_ = std::pmr::vector<Container>(&stackMemory_);
    std::pmr::vector<Value> values_ = std::pmr::vector<Value>(&stackMemory_);
    std::pmr::vector<std::string> keys_ = std::pmr::vector<std::string>(&stackMemory_);
};

inline void PVJsonStreamParserState::shouldTransitionTo(PVJsonStreamParser& parser, PVJsonTokeniserToken token) const {
    if (next_)
        parser.setState(*next_);
    else
        transition(parser, token);
}

}  // namespace pv
