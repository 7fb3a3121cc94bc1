/*
 * Defines the parser's states as constant objects, each holding a mask of the tokens it accepts,
 * an optional fixed next state and flags for the key slot and the error state. Every accepting
 * state but the start state moves by its fixed next pointer; the start state picks its successor
 * in transition. The parser itself pushes and pops states at container starts and ends, so the
 * object and array states only model keys, separators and values inside one level.
 */
#include "json/pv_json_stream_parser_state.h"

#include "json/pv_json_stream_parser.h"

namespace pv {

using Token = PVJsonTokeniserToken;
using Status = PVJsonStreamParserStatus;
using json_state::kValueTokens;
using json_state::tokenBit;

// Default for running out of tokens mid-document: wait for more bytes; the complete and error
// states override it.
Status PVJsonStreamParserState::parserShouldReturn(const PVJsonStreamParser&) const { return Status::WaitingForData; }

// Start: before the outermost container; back here after it with multiple
// documents. Its containers' starts are entered by the parser itself.
constexpr PVJsonStreamParserStateStart::PVJsonStreamParserStateStart()
    : PVJsonStreamParserState(tokenBit(Token::ArrayStart) | tokenBit(Token::ObjectStart), nullptr) {}
const char* PVJsonStreamParserStateStart::name() const { return "before outer-most array or object"; }
// From run this is reached only at the end of an outermost container, after the parser has popped
// this state back.
void PVJsonStreamParserStateStart::transition(PVJsonStreamParser& parser, Token t) const {
    switch (t) {
    case Token::ArrayStart: parser.setState(PVJsonStreamParserStateArrayStart::sharedInstance()); break;
    case Token::ObjectStart: parser.setState(PVJsonStreamParserStateObjectStart::sharedInstance()); break;
    case Token::ArrayEnd:
    case Token::ObjectEnd:
        // With multiple documents the parser goes back to wait for the next container, so the end
        // of input finds the start state rather than complete.
        if (parser.supportMultipleDocuments())
            parser.setState(*this);
        else
            parser.setState(PVJsonStreamParserStateComplete::sharedInstance());
        break;
    default: break;
    }
}

// Mask 0: end of input yields Complete and any other token fails with this state's name.
constexpr PVJsonStreamParserStateComplete::PVJsonStreamParserStateComplete() : PVJsonStreamParserState(0, nullptr) {}
const char* PVJsonStreamParserStateComplete::name() const { return "after outer-most array or object"; }
Status PVJsonStreamParserStateComplete::parserShouldReturn(const PVJsonStreamParser&) const { return Status::Complete; }

constexpr PVJsonStreamParserStateError::PVJsonStreamParserStateError()
    : PVJsonStreamParserState(0, nullptr, false, true) {}
const char* PVJsonStreamParserStateError::name() const { return "in error"; }
Status PVJsonStreamParserStateError::parserShouldReturn(const PVJsonStreamParser&) const { return Status::Error; }

constexpr PVJsonStreamParserStateObjectStart::PVJsonStreamParserStateObjectStart()
    : PVJsonStreamParserState(tokenBit(Token::ObjectEnd) | tokenBit(Token::String), &json_state::kObjectGotKey, true) {}
const char* PVJsonStreamParserStateObjectStart::name() const { return "at beginning of object"; }

constexpr PVJsonStreamParserStateObjectGotKey::PVJsonStreamParserStateObjectGotKey()
    : PVJsonStreamParserState(tokenBit(Token::KeyValueSeparator), &json_state::kObjectSeparator) {}
const char* PVJsonStreamParserStateObjectGotKey::name() const { return "after object key"; }

constexpr PVJsonStreamParserStateObjectSeparator::PVJsonStreamParserStateObjectSeparator()
    : PVJsonStreamParserState(kValueTokens, &json_state::kObjectGotValue) {}
const char* PVJsonStreamParserStateObjectSeparator::name() const { return "as object value"; }

constexpr PVJsonStreamParserStateObjectGotValue::PVJsonStreamParserStateObjectGotValue()
    : PVJsonStreamParserState(tokenBit(Token::ObjectEnd) | tokenBit(Token::ValueSeparator),
                              &json_state::kObjectNeedKey) {}
const char* PVJsonStreamParserStateObjectGotValue::name() const { return "after object value"; }

constexpr PVJsonStreamParserStateObjectNeedKey::PVJsonStreamParserStateObjectNeedKey()
    : PVJsonStreamParserState(tokenBit(Token::String), &json_state::kObjectGotKey, true) {}
const char* PVJsonStreamParserStateObjectNeedKey::name() const { return "in place of object key"; }

constexpr PVJsonStreamParserStateArrayStart::PVJsonStreamParserStateArrayStart()
    : PVJsonStreamParserState(tokenBit(Token::ArrayEnd) | kValueTokens, &json_state::kArrayGotValue) {}
const char* PVJsonStreamParserStateArrayStart::name() const { return "at array start"; }

constexpr PVJsonStreamParserStateArrayGotValue::PVJsonStreamParserStateArrayGotValue()
    : PVJsonStreamParserState(tokenBit(Token::ArrayEnd) | tokenBit(Token::ValueSeparator),
                              &json_state::kArrayNeedValue) {}
const char* PVJsonStreamParserStateArrayGotValue::name() const { return "after array value"; }

constexpr PVJsonStreamParserStateArrayNeedValue::PVJsonStreamParserStateArrayNeedValue()
    : PVJsonStreamParserState(kValueTokens, &json_state::kArrayGotValue) {}
const char* PVJsonStreamParserStateArrayNeedValue::name() const { return "as array value"; }

namespace json_state {
// constinit with the constexpr constructors makes these constant-initialized before any dynamic
// initialization runs, and the next pointers above refer to them.
constinit const PVJsonStreamParserStateStart kStart;
constinit const PVJsonStreamParserStateComplete kComplete;
constinit const PVJsonStreamParserStateError kError;
constinit const PVJsonStreamParserStateObjectStart kObjectStart;
constinit const PVJsonStreamParserStateObjectGotKey kObjectGotKey;
constinit const PVJsonStreamParserStateObjectSeparator kObjectSeparator;
constinit const PVJsonStreamParserStateObjectGotValue kObjectGotValue;
constinit const PVJsonStreamParserStateObjectNeedKey kObjectNeedKey;
constinit const PVJsonStreamParserStateArrayStart kArrayStart;
constinit const PVJsonStreamParserStateArrayGotValue kArrayGotValue;
constinit const PVJsonStreamParserStateArrayNeedValue kArrayNeedValue;
}  // namespace json_state

}  // namespace pv
