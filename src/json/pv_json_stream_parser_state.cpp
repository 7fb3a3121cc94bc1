#include "json/pv_json_stream_parser_state.h"

#include "json/pv_json_stream_parser.h"

namespace pv {

using Token = PVJsonTokeniserToken;
using Status = PVJsonStreamParserStatus;

namespace {

bool isValueToken(Token t) {
    switch (t) {
    case Token::ArrayStart:
    case Token::ObjectStart:
    case Token::Number:
    case Token::String:
    case Token::True:
    case Token::False:
    case Token::Null:
        return true;
    default:
        return false;
    }
}

}  // namespace

#define PV_SHARED_INSTANCE(Class)              \
    const Class& Class::sharedInstance() {     \
        static const Class instance;           \
        return instance;                       \
    }

bool PVJsonStreamParserState::shouldAcceptToken(const PVJsonStreamParser&, Token) const { return false; }
Status PVJsonStreamParserState::parserShouldReturn(const PVJsonStreamParser&) const { return Status::WaitingForData; }
void PVJsonStreamParserState::shouldTransitionTo(PVJsonStreamParser&, Token) const {}

// Start: before the outermost container; back here after it with multiple documents.
PV_SHARED_INSTANCE(PVJsonStreamParserStateStart)
const char* PVJsonStreamParserStateStart::name() const { return "before outer-most array or object"; }
bool PVJsonStreamParserStateStart::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::ArrayStart || t == Token::ObjectStart;
}
void PVJsonStreamParserStateStart::shouldTransitionTo(PVJsonStreamParser& parser, Token t) const {
    switch (t) {
    case Token::ArrayStart: parser.setState(PVJsonStreamParserStateArrayStart::sharedInstance()); break;
    case Token::ObjectStart: parser.setState(PVJsonStreamParserStateObjectStart::sharedInstance()); break;
    case Token::ArrayEnd:
    case Token::ObjectEnd:
        if (parser.supportMultipleDocuments())
            parser.setState(*this);
        else
            parser.setState(PVJsonStreamParserStateComplete::sharedInstance());
        break;
    default: break;
    }
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateComplete)
const char* PVJsonStreamParserStateComplete::name() const { return "after outer-most array or object"; }
Status PVJsonStreamParserStateComplete::parserShouldReturn(const PVJsonStreamParser&) const { return Status::Complete; }

PV_SHARED_INSTANCE(PVJsonStreamParserStateError)
const char* PVJsonStreamParserStateError::name() const { return "in error"; }
Status PVJsonStreamParserStateError::parserShouldReturn(const PVJsonStreamParser&) const { return Status::Error; }

PV_SHARED_INSTANCE(PVJsonStreamParserStateObjectStart)
const char* PVJsonStreamParserStateObjectStart::name() const { return "at beginning of object"; }
bool PVJsonStreamParserStateObjectStart::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::ObjectEnd || t == Token::String;
}
void PVJsonStreamParserStateObjectStart::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateObjectGotKey::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateObjectGotKey)
const char* PVJsonStreamParserStateObjectGotKey::name() const { return "after object key"; }
bool PVJsonStreamParserStateObjectGotKey::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::KeyValueSeparator;
}
void PVJsonStreamParserStateObjectGotKey::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateObjectSeparator::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateObjectSeparator)
const char* PVJsonStreamParserStateObjectSeparator::name() const { return "as object value"; }
bool PVJsonStreamParserStateObjectSeparator::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return isValueToken(t);
}
void PVJsonStreamParserStateObjectSeparator::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateObjectGotValue::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateObjectGotValue)
const char* PVJsonStreamParserStateObjectGotValue::name() const { return "after object value"; }
bool PVJsonStreamParserStateObjectGotValue::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::ObjectEnd || t == Token::ValueSeparator;
}
void PVJsonStreamParserStateObjectGotValue::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateObjectNeedKey::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateObjectNeedKey)
const char* PVJsonStreamParserStateObjectNeedKey::name() const { return "in place of object key"; }
bool PVJsonStreamParserStateObjectNeedKey::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::String;
}
void PVJsonStreamParserStateObjectNeedKey::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateObjectGotKey::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateArrayStart)
const char* PVJsonStreamParserStateArrayStart::name() const { return "at array start"; }
bool PVJsonStreamParserStateArrayStart::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::ArrayEnd || isValueToken(t);
}
void PVJsonStreamParserStateArrayStart::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateArrayGotValue::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateArrayGotValue)
const char* PVJsonStreamParserStateArrayGotValue::name() const { return "after array value"; }
bool PVJsonStreamParserStateArrayGotValue::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return t == Token::ArrayEnd || t == Token::ValueSeparator;
}
void PVJsonStreamParserStateArrayGotValue::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateArrayNeedValue::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamParserStateArrayNeedValue)
const char* PVJsonStreamParserStateArrayNeedValue::name() const { return "as array value"; }
bool PVJsonStreamParserStateArrayNeedValue::shouldAcceptToken(const PVJsonStreamParser&, Token t) const {
    return isValueToken(t);
}
void PVJsonStreamParserStateArrayNeedValue::shouldTransitionTo(PVJsonStreamParser& parser, Token) const {
    parser.setState(PVJsonStreamParserStateArrayGotValue::sharedInstance());
}

#undef PV_SHARED_INSTANCE

}  // namespace pv
