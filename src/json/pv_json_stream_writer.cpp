#include "json/pv_json_stream_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "json/pv_json_decimal.h"
#include "platform/core/text.h"

namespace pv {

namespace {

// The class name in "JSON serialisation not supported for %@".
const char* className(const Value& value) {
    switch (value.type()) {
    case Value::Type::Data: return "Data";
    case Value::Type::Date: return "Date";
    default: return "Value";
    }
}

bool needsProxy(const Value& value) { return value.isData() || value.isDate(); }

}  // namespace

void PVJsonStreamWriterAccumulator::appendBytes(PVJsonStreamWriter&, const char* bytes, std::size_t length) {
    data_.append(bytes, length);
}

PVJsonStreamWriter::PVJsonStreamWriter() : state_(&PVJsonStreamWriterStateStart::sharedInstance()) {
    stateStack_.reserve(maxDepth_);
    escapeCache_.reserve(32);
}

void PVJsonStreamWriter::flush() {
    if (buffered_ != 0 && delegate_) delegate_->appendBytes(*this, buffer_, buffered_);
    buffered_ = 0;
}

void PVJsonStreamWriter::appendLarge(const char* bytes, std::size_t length) {
    flush();
    if (length <= sizeof buffer_) {
        std::memcpy(buffer_, bytes, length);
        buffered_ = length;
        if (calls_ == 0) flush();
    } else if (delegate_) {
        delegate_->appendBytes(*this, bytes, length);
    }
}

// The checks and separator every item but a string shares.
bool PVJsonStreamWriter::beginItem(bool canBeKey) {
    if (state_->isInvalidState(*this)) return false;
    if (!canBeKey && state_->expectingKey(*this)) return false;
    state_->appendSeparator(*this);
    return true;
}

bool PVJsonStreamWriter::writeOpen(const PVJsonStreamWriterState& start, char bracket) {
    const Call call(*this);
    if (!beginItem(false)) return false;
    if (humanReadable_ && !stateStack_.empty()) state_->appendWhitespace(*this);
    stateStack_.push_back(state_);
    state_ = &start;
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
    if (humanReadable_) inner->appendWhitespace(*this);
    appendBytes(&bracket, 1);
    state_->transitionState(*this);
    return true;
}

bool PVJsonStreamWriter::writeObjectOpen() { return writeOpen(PVJsonStreamWriterStateObjectStart::sharedInstance(), '{'); }
bool PVJsonStreamWriter::writeObjectClose() { return writeClose('}'); }
bool PVJsonStreamWriter::writeArrayOpen() { return writeOpen(PVJsonStreamWriterStateArrayStart::sharedInstance(), '['); }
bool PVJsonStreamWriter::writeArrayClose() { return writeClose(']'); }

bool PVJsonStreamWriter::writeMember(const std::string& key, const Value& value) {
    return writeString(key) && writeValue(value);
}

bool PVJsonStreamWriter::writeObject(const Dictionary& dictionary) {
    const Call call(*this);
    if (!writeObjectOpen()) return false;
    if (sortKeys_) {
        // The platform's compare: orders by UTF-16 code units.
        std::vector<std::pair<std::u16string, const Dictionary::Entry*>> sorted;
        sorted.reserve(dictionary.size());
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
    case Value::Type::Bool: return writeBool(number.boolean());
    case Value::Type::Integer:
    case Value::Type::Unsigned:
    case Value::Type::Double:
    case Value::Type::Decimal: break;
    default: return writeValue(number);
    }
    if (!beginItem(false)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    char buffer[32];
    std::to_chars_result result{buffer, {}};
    switch (number.type()) {
    case Value::Type::Integer:  // "%lld"
        result = std::to_chars(buffer, buffer + sizeof buffer, number.integer());
        break;
    case Value::Type::Unsigned:  // "%llu"
        result = std::to_chars(buffer, buffer + sizeof buffer, number.unsignedInteger());
        break;
    case Value::Type::Double: {
        const double d = number.real();
        if (std::isnan(d)) {
            error_ = "NaN is not a valid number in JSON";
            return false;
        }
        if (std::isinf(d)) {
            error_ = d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON";
            return false;
        }
        // As "%.17g", without the C locale's say in the decimal point.
        result = std::to_chars(buffer, buffer + sizeof buffer, d, std::chars_format::general, 17);
        break;
    }
    default: {  // Decimal: its own text
        const std::string& text = number.decimal().text;
        if (text == json::kDecimalNotANumber) {
            error_ = "NaN is not a valid number in JSON";
            return false;
        }
        appendBytes(text);
        state_->transitionState(*this);
        return true;
    }
    }
    appendBytes(buffer, static_cast<std::size_t>(result.ptr - buffer));
    state_->transitionState(*this);
    return true;
}

// Where the first byte that needs an escape is (a control byte, quotation
// mark or backslash), or the string's size when there is none.
std::size_t PVJsonStreamWriter::firstEscape(std::string_view string) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    auto hasZero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    std::size_t i = 0;
    for (; i + 8 <= string.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, string.data() + i, 8);
        // Bytes of 0x80 and above stay as they are: only below 0x20 counts.
        const std::uint64_t control = (w - kOnes * 0x20) & ~w & kHigh;
        if (control | hasZero(w ^ (kOnes * '"')) | hasZero(w ^ (kOnes * '\\'))) break;
    }
    for (; i < string.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(string[i]);
        if (c < 0x20 || c == '"' || c == '\\') return i;
    }
    return string.size();
}

const std::string& PVJsonStreamWriter::escaped(std::string_view string, std::size_t first) {
    if (auto it = escapeCache_.find(string); it != escapeCache_.end()) return it->second;
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(string.size() + 8);
    out += '"';
    out.append(string.substr(0, first));
    std::size_t run = first;  // start of the bytes not yet copied
    for (std::size_t i = first; i < string.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(string[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(string.substr(run, i - run));
        run = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
            break;
        }
    }
    out.append(string.substr(run));
    out += '"';
    return escapeCache_.emplace(std::string(string), std::move(out)).first->second;
}

bool PVJsonStreamWriter::writeString(std::string_view string) {
    const Call call(*this);
    if (!beginItem(true)) return false;
    if (humanReadable_) state_->appendWhitespace(*this);
    // A string without anything to escape is written as it is; looking it up
    // in the cache would cost more than the scan. Escaped forms are cached.
    const std::size_t first = firstEscape(string);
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
        if (auto proxy = proxyForJson_(value); proxy && !needsProxy(*proxy)) return writeValue(*proxy);
    }
    error_ = std::string("JSON serialisation not supported for ") + className(value);
    return false;
}

}  // namespace pv
