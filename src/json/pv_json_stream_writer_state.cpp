/*
 * Holds the default state behaviour (no separator, no refusal, no transition, line-feed
 * indentation) and each state's overrides. Transitions run Start to Complete, ObjectStart or
 * ObjectKey to ObjectValue, ObjectValue to ObjectKey, and ArrayStart to ArrayValue. ArrayValue
 * stays where it is.
 */
#include "json/pv_json_stream_writer_state.h"

#include "json/pv_json_stream_writer.h"

namespace pv {

// A function-local static, built on first use, with initialisation made thread-safe by the
// language.
#define PV_SHARED_INSTANCE(Class)              \
    const Class& Class::sharedInstance() {     \
        static const Class instance;           \
        return instance;                       \
    }

bool PVJsonStreamWriterState::isInvalidState(PVJsonStreamWriter&) const { return false; }
void PVJsonStreamWriterState::appendSeparator(PVJsonStreamWriter&) const {}
bool PVJsonStreamWriterState::expectingKey(PVJsonStreamWriter&) const { return false; }
void PVJsonStreamWriterState::transitionState(PVJsonStreamWriter&) const {}

void PVJsonStreamWriterState::appendWhitespace(PVJsonStreamWriter& writer) const {
    writer.appendBytes("\n", 1);
    // With two enclosing levels, this appends "\n" and four spaces.
    for (std::size_t i = 0; i < writer.stateStack().size(); ++i) writer.appendBytes("  ", 2);
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateStart)
void PVJsonStreamWriterStateStart::transitionState(PVJsonStreamWriter& writer) const {
    // One top-level item ends the stream.
    writer.setState(PVJsonStreamWriterStateComplete::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateComplete)
bool PVJsonStreamWriterStateComplete::isInvalidState(PVJsonStreamWriter& writer) const {
    writer.setError("Stream is closed");
    return true;
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateError)

PV_SHARED_INSTANCE(PVJsonStreamWriterStateObjectStart)
bool PVJsonStreamWriterStateObjectStart::expectingKey(PVJsonStreamWriter& writer) const {
    // Always true, so in this state and in ObjectKey, which inherits it, only writeString can pass
    // beginItem.
    writer.setError("JSON object key must be string");
    return true;
}
void PVJsonStreamWriterStateObjectStart::transitionState(PVJsonStreamWriter& writer) const {
    writer.setState(PVJsonStreamWriterStateObjectValue::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateObjectKey)
void PVJsonStreamWriterStateObjectKey::appendSeparator(PVJsonStreamWriter& writer) const {
    // The comma comes before the second and later keys; the transition inherited from ObjectStart
    // moves on to ObjectValue.
    writer.appendBytes(",", 1);
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateObjectValue)
void PVJsonStreamWriterStateObjectValue::appendSeparator(PVJsonStreamWriter& writer) const {
    writer.appendBytes(":", 1);
}
void PVJsonStreamWriterStateObjectValue::transitionState(PVJsonStreamWriter& writer) const {
    // Returning to ObjectKey gives the next key its comma.
    writer.setState(PVJsonStreamWriterStateObjectKey::sharedInstance());
}
void PVJsonStreamWriterStateObjectValue::appendWhitespace(PVJsonStreamWriter& writer) const {
    // In readable output the value follows a single space after the colon, as in "a": 1, rather
    // than starting a new line.
    writer.appendBytes(" ", 1);
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateArrayStart)
void PVJsonStreamWriterStateArrayStart::transitionState(PVJsonStreamWriter& writer) const {
    writer.setState(PVJsonStreamWriterStateArrayValue::sharedInstance());
}

PV_SHARED_INSTANCE(PVJsonStreamWriterStateArrayValue)
void PVJsonStreamWriterStateArrayValue::appendSeparator(PVJsonStreamWriter& writer) const {
    writer.appendBytes(",", 1);
}

#undef PV_SHARED_INSTANCE

}  // namespace pv
