/*
 * Turns whole values, or a caller's sequence of open, close and scalar writes, into JSON text.
 * Each write first asks the current state (a pointer to a shared state instance) whether anything
 * may be written and which separator comes first. It then appends its bytes and lets the state
 * move the writer on. Opening a container pushes the current state onto stateStack_, and closing
 * pops it back. Bytes gather in buffer_ and reach the delegate when the outermost write returns,
 * counted by Call guards; failures set error_ and return false.
 */
#include "json/pv_json_stream_writer.h"

#include <algorithm>
#include <cstring>

#include "json/pv_json_text.h"
#include "core/text.h"

namespace pv {

namespace {

// The class name in "JSON serialisation not supported for %@".
const char* className(const Value& value) {
    switch (value.type()) {
    case Value::Type::Data: return "Data";
    case Value::Type::Date: return "Date";
    // writeValue reaches the message only for Data and Date, so this fallback name is not used on
    // that path.
    default: return "Value";
    }
}

// A proxy answer that is itself bytes or a date is refused, because it would need a proxy in turn.
bool needsProxy(const Value& value) { return value.isData() || value.isDate(); }

}  // namespace

void PVJsonStreamWriterAccumulator::appendBytes(PVJsonStreamWriter&, const char* bytes, std::size_t length) {
    // Bytes accumulate across writes; the writer argument is unused.
    data_.append(bytes, length);
}

// Reserving maxDepth_ slots, 32 by default, means pushes up to that depth never reallocate the
// stack.
PVJsonStreamWriter::PVJsonStreamWriter() : state_(&PVJsonStreamWriterStateStart::sharedInstance()) {
    stateStack_.reserve(maxDepth_);
    escapeCache_.reserve(32);
}

void PVJsonStreamWriter::flush() {
    // With no delegate set, the buffered bytes are dropped, but the buffer is still emptied.
    if (buffered_ != 0 && delegate_) delegate_->appendBytes(*this, buffer_, buffered_);
    buffered_ = 0;
}

// Called when the bytes do not fit the room left in buffer_. Flushing first keeps the output in
// order. For example, with 4000 bytes buffered, 200 new bytes are flushed behind them and then
// copied into the empty buffer, while 5000 bytes go straight to the delegate.
void PVJsonStreamWriter::appendLarge(const char* bytes, std::size_t length) {
    flush();
    if (length <= sizeof buffer_) {
        std::memcpy(buffer_, bytes, length);
        buffered_ = length;
        // Outside any write call, such as a direct appendBytes, nothing would flush later, so
        // flush now.
        if (calls_ == 0) flush();
    } else if (delegate_) {
        delegate_->appendBytes(*this, bytes, length);
    }
}

// The checks and separator every item but a string shares.
bool PVJsonStreamWriter::beginItem(bool canBeKey) {
    // The state check runs first, so a closed stream reports "Stream is closed" rather than a key
    // error. The separator is written only after both checks pass, so a refused item adds no
    // bytes. Only writeString passes true.
    if (state_->isInvalidState(*this)) return false;
    if (!canBeKey && state_->expectingKey(*this)) return false;
    state_->appendSeparator(*this);
    return true;
}

bool PVJsonStreamWriter::writeOpen(const PVJsonStreamWriterState& start, char bracket) {
    const Call call(*this);
    if (!beginItem(false)) return false;
    // At top level the stack is empty, so the first bracket gets no leading line feed.
    if (humanReadable_ && !stateStack_.empty()) state_->appendWhitespace(*this);
    stateStack_.push_back(state_);
    state_ = &start;
    // The check runs after the push, so the new level counts: with the default of 32, the 33rd
    // nested open fails.
    if (maxDepth_ != 0 && stateStack_.size() > maxDepth_) {
        error_ = "Nested too deep";
        return false;
    }
    appendBytes(&bracket, 1);
    return true;
}

bool PVJsonStreamWriter::writeClose(char bracket) {
    const Call call(*this);
    if (state_->isInvalidState(*this)) return false;
    if (stateStack_.empty()) {
        // A close without an open is the caller's mistake.
        error_ = "Close without open";
        return false;
    }
    const PVJsonStreamWriterState* inner = state_;
    state_ = stateStack_.back();
    stateStack_.pop_back();
    // The inner state indents using the already-popped stack, so the bracket sits one level out
    // from the members. For a top-level {"a":1}, the key gets "\n  " and the closing brace gets
    // "\n".
    if (humanReadable_) inner->appendWhitespace(*this);
    appendBytes(&bracket, 1);
    // The finished container counts as one item for the enclosing state; for example, Start moves
    // to Complete.
    state_->transitionState(*this);
    return true;
}

bool PVJsonStreamWriter::writeObjectOpen() { return writeOpen(PVJsonStreamWriterStateObjectStart::sharedInstance(), '{'); }
bool PVJsonStreamWriter::writeObjectClose() { return writeClose('}'); }
bool PVJsonStreamWriter::writeArrayOpen() { return writeOpen(PVJsonStreamWriterStateArrayStart::sharedInstance(), '['); }
bool PVJsonStreamWriter::writeArrayClose() { return writeClose(']'); }

bool PVJsonStreamWriter::writeMember(const std::string& key, const Value& value) {
    // The && stops at the first failure, so a value is never written after a refused key.
    return writeString(key) && writeValue(value);
}

bool PVJsonStreamWriter::writeObject(const Dictionary& dictionary) {
    const Call call(*this);
    if (!writeObjectOpen()) return false;
    if (sortKeys_) {
        // The platform's compare: orders by UTF-16 code units.
        std::vector<std::pair<std::u16string, const Dictionary::Entry*>> sorted;
        sorted.reserve(dictionary.size());
        // Each key is converted once before sorting. In UTF-16 order, U+10000 (0xD800 0xDC00)
        // comes before U+FFFF, whereas UTF-8 byte order would put it after.
        for (const auto& entry : dictionary) sorted.emplace_back(text::utf8ToUtf16(entry.first), &entry);
        std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (const auto& [unused, entry] : sorted)
            if (!writeMember(entry->first, entry->second)) return false;
    } else {
        for (const auto& [key, value] : dictionary)
            if (!writeMember(key, value)) return false;
    }
    return writeObjectClose();
}

bool PVJsonStreamWriter::writeObject(const std::vector<std::pair<Value, Value>>& members) {
    const Call call(*this);
    if (!writeObjectOpen()) return false;
    // Sorting pointers avoids copying the member values.
    std::vector<const std::pair<Value, Value>*> order;
    order.reserve(members.size());
    for (const auto& member : members) order.push_back(&member);
    if (sortKeys_) {
        std::stable_sort(order.begin(), order.end(), [](const auto* a, const auto* b) {
            if (!a->first.isString() || !b->first.isString()) return false;
            return text::utf8ToUtf16(a->first.string()) < text::utf8ToUtf16(b->first.string());
        });
    }
    for (const auto* member : order) {
        // Members ahead of a non-string key in the sorted order are already written when this
        // error is set.
        if (!member->first.isString()) {
            error_ = "JSON object key must be string: " + member->first.debugDescription();
            return false;
        }
        if (!writeMember(member->first.string(), member->second)) return false;
    }
    return writeObjectClose();
}

bool PVJsonStreamWriter::writeArray(const Array& array) {
    const Call call(*this);
    if (!writeArrayOpen()) return false;
    for (const auto& element : array)
        if (!writeValue(element)) return false;
    return writeArrayClose();
}

bool PVJsonStreamWriter::writeNull() {
    const Call call(*this);
    if (!beginItem(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    appendBytes("null", 4);
    state_->transitionState(*this);
    return true;
}

bool PVJsonStreamWriter::writeBool(bool value) {
    const Call call(*this);
    if (!beginItem(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    if (value)
        appendBytes("true", 4);
    else
        appendBytes("false", 5);
    state_->transitionState(*this);
    return true;
}

bool PVJsonStreamWriter::writeNumber(const Value& number) {
    const Call call(*this);
    switch (number.type()) {
    // A Bool is written as true or false, not as a number; other non-numeric types go through
    // writeValue.
    case Value::Type::Bool: return writeBool(number.boolean());
    case Value::Type::Integer:
    case Value::Type::Unsigned:
    case Value::Type::Double:
    case Value::Type::Decimal: break;
    default: return writeValue(number);
    }
    if (!beginItem(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    char buffer[json::kNumberTextSize];
    std::string_view text;
    // On success, text points either into buffer or into the decimal's own text. On failure, the
    // message comes back and nothing is appended.
    if (const char* failure = json::numberText(number, buffer, text)) {
        error_ = failure;
        return false;
    }
    appendBytes(text);
    state_->transitionState(*this);
    return true;
}

std::string_view PVJsonStreamWriter::escaped(std::string_view string, std::size_t first) {
    // Lookup with a string_view works through the transparent hash, so a hit needs no std::string.
    // A view into a map node stays valid across rehashing.
    const bool cached = string.size() <= kCachedEscapeMax;
    if (cached) {
        if (auto it = escapeCache_.find(string); it != escapeCache_.end()) return it->second;
    }
    std::string& out = cached ? scratch_ : longEscape_;
    out.clear();
    out += '"';
    // The prefix before the first escape is copied unchanged, because firstEscape has already
    // scanned it.
    out.append(string.substr(0, first));
    json::appendEscaped(out, string, first);
    out += '"';
    // Strings over 64 bytes are escaped into longEscape_, whose view is good only until the next
    // long escape.
    if (!cached) return out;
    return escapeCache_.emplace(std::string(string), out).first->second;
}

bool PVJsonStreamWriter::writeString(std::string_view string) {
    const Call call(*this);
    if (!beginItem(true)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    // A string without anything to escape is written as it is; looking it up
    // in the cache would cost more than the scan. Escaped forms are cached.
    const std::size_t first = json::firstEscape(string);
    // An empty string gives first == 0 == size and is written as "".
    if (first == string.size()) {
        appendBytes("\"", 1);
        appendBytes(string);
        appendBytes("\"", 1);
    } else {
        appendBytes(escaped(string, first));
    }
    state_->transitionState(*this);
    return true;
}

bool PVJsonStreamWriter::writeValue(const Value& value) {
    const Call call(*this);
    switch (value.type()) {
    case Value::Type::Dictionary: return writeObject(value.dictionary());
    case Value::Type::Array: return writeArray(value.array());
    case Value::Type::String: return writeString(value.string());
    case Value::Type::Null: return writeNull();
    case Value::Type::Bool:
    case Value::Type::Integer:
    case Value::Type::Unsigned:
    case Value::Type::Double:
    case Value::Type::Decimal: return writeNumber(value);
    case Value::Type::Data:
    case Value::Type::Date: break;
    }
    // A proxy stands in once; a proxy that needs a proxy itself is refused.
    if (proxyForJson_) {
        // The proxy is asked once per value. A nullopt answer, or one that is Data or Date, falls
        // through to the error. Values nested inside a returned container still go through
        // writeValue, and so through the proxy, one by one.
        if (auto proxy = proxyForJson_(value); proxy && !needsProxy(*proxy)) return writeValue(*proxy);
    }
    error_ = std::string("JSON serialisation not supported for ") + className(value);
    return false;
}

}  // namespace pv
