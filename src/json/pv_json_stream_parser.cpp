/*
 * Drives the JSON parse: run pulls tokens, checks each against the current state, and on a
 * container start saves that state and enters the container's own, restoring it at the matching
 * end. Values go through report, which stacks them on values_ while a container is open and hands
 * a top-level one to the delegate. Each open container records where its values and keys begin, so
 * close can move that tail into an Array or Dictionary. Levels up to levelsToSkip are counted but
 * not built.
 */
#include "json/pv_json_stream_parser.h"

#include <cstdio>
#include <iterator>
#include <utility>

namespace pv {

using Token = PVJsonTokeniserToken;
using Status = PVJsonStreamParserStatus;

void PVJsonStreamParserAccumulator::foundArray(PVJsonStreamParser&, Value array) { value_ = std::move(array); }
void PVJsonStreamParserAccumulator::foundObject(PVJsonStreamParser&, Value object) { value_ = std::move(object); }

PVJsonStreamParser::PVJsonStreamParser() : state_(&PVJsonStreamParserStateStart::sharedInstance()) {
    stateStack_.reserve(16);
    containers_.reserve(16);
    values_.reserve(48);
    keys_.reserve(24);
}

PVJsonStreamParserStatus PVJsonStreamParser::parse(std::string_view data) {
    tokeniser_.appendData(data);
    const Status status = run();
    tokeniser_.stream().keep();  // the caller's bytes may go away now
    return status;
}

PVJsonStreamParserStatus PVJsonStreamParser::fail(std::string message) {
    error_ = std::move(message);
    state_ = &PVJsonStreamParserStateError::sharedInstance();
    return Status::Error;
}

PVJsonStreamParserStatus PVJsonStreamParser::run() {
    // Only a failure enters the error state, and it returns at once.
    if (state_->isError()) return Status::Error;
    PVJsonTokenValue token;
    for (;;) {
        const Token type = tokeniser_.getToken(token);
        // No state accepts the end of the input or an error.
        if (!state_->shouldAcceptToken(*this, type)) [[unlikely]] {
            if (type == Token::Error) return fail(tokeniser_.error());
            // Out of tokens: the state decides between Complete and WaitingForData, and a later
            // parse() resumes from that same state.
            if (type == Token::EndOfInput) return state_->parserShouldReturn(*this);
            return fail(std::string("Token '") + PVJsonTokenName(type) + "' not expected " + state_->name());
        }

        switch (type) {
        case Token::ObjectStart:
        case Token::ArrayStart:
            // depth_ counts open levels, so with maxDepth 32 the 33rd nested start fails.
            if (depth_ >= maxDepth_) {
                char message[64];
                std::snprintf(message, sizeof message, "Input depth exceeds max depth of %lu",
                              static_cast<unsigned long>(maxDepth_));
                return fail(message);
            }
            // The outer state is saved so the matching end restores it and then passes it the
            // container as one finished value.
            stateStack_.push_back(state_);
            state_ = type == Token::ObjectStart
                         ? static_cast<const PVJsonStreamParserState*>(&PVJsonStreamParserStateObjectStart::sharedInstance())
                         : &PVJsonStreamParserStateArrayStart::sharedInstance();
            // Example with levelsToSkip 1: the outer array at depth 1 is not built; each container
            // at depth 2 is, and reaches the delegate when it closes.
            if (++depth_ > levelsToSkip_) open(type == Token::ObjectStart);
            break;
        case Token::ObjectEnd:
        case Token::ArrayEnd:
            state_ = stateStack_.back();
            stateStack_.pop_back();
            // For instance as-array-value moves on to after-array-value, or the start state moves
            // to complete.
            state_->shouldTransitionTo(*this, type);
            // Post-decrement tests the depth the container opened with, so only containers that
            // were built are closed.
            if (depth_-- > levelsToSkip_) close();
            break;
        case Token::ValueSeparator:
        case Token::KeyValueSeparator:
            state_->shouldTransitionTo(*this, type);
            break;
        case Token::True:
        case Token::False:
            report(Value(type == Token::True));
            state_->shouldTransitionTo(*this, type);
            break;
        case Token::Null:
            report(Value());
            state_->shouldTransitionTo(*this, type);
            break;
        case Token::Number:
            report(std::move(token.number));
            state_->shouldTransitionTo(*this, type);
            break;
        case Token::String:
            // A String is a key in an object's key slot and a value elsewhere.
            if (state_->needKey())
                pushKey(token.string);
            else
                report(Value(token.string));
            state_->shouldTransitionTo(*this, type);
            break;
        case Token::Error:
        case Token::EndOfInput:
            break;  // never accepted
        }
    }
}

void PVJsonStreamParser::open(bool isObject) {
    containers_.push_back(Container{isObject, values_.size(), keys_.size()});
}

void PVJsonStreamParser::pushKey(std::string_view key) {
    // A key of a skipped level has no dictionary to go into.
    if (!containers_.empty()) keys_.emplace_back(key);
}

void PVJsonStreamParser::close() {
    const Container container = containers_.back();
    containers_.pop_back();
    const auto first = values_.begin() + static_cast<std::ptrdiff_t>(container.firstValue);
    if (container.isObject) {
        // Each member value follows its key, so both stacks hold count entries past their recorded
        // positions.
        const std::size_t count = values_.size() - container.firstValue;
        std::vector<Dictionary::Entry> entries;
        entries.reserve(count);
        for (std::size_t i = 0; i < count; ++i)
            entries.emplace_back(std::move(keys_[container.firstKey + i]), std::move(first[static_cast<std::ptrdiff_t>(i)]));
        // Cutting back to the recorded positions drops the moved-from entries and leaves the
        // enclosing container's members on top again.
        keys_.resize(container.firstKey);
        values_.resize(container.firstValue);
        report(Value(Dictionary(std::move(entries))));
    } else {
        Array array(std::make_move_iterator(first), std::make_move_iterator(values_.end()));
        values_.resize(container.firstValue);
        report(Value(std::move(array)));
    }
}

void PVJsonStreamParser::report(Value&& value) {
    if (!containers_.empty()) {
        values_.push_back(std::move(value));
        return;
    }
    if (!delegate_) return;
    // Anything but an array, such as a scalar from a skipped level, goes to foundObject.
    if (value.isArray())
        delegate_->foundArray(*this, std::move(value));
    else
        delegate_->foundObject(*this, std::move(value));
}

}  // namespace pv
