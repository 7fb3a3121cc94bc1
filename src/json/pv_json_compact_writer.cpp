#include "json/pv_json_compact_writer.h"

#include <algorithm>
#include <cstring>

#include "json/pv_json_text.h"

namespace pv::json {

namespace {

// The text being written, through a cursor into the string's own bytes: the
// string is sized ahead and trimmed at the end, so that each small piece is
// a copy rather than an append that checks, grows and terminates the string.
class Output {
public:
    explicit Output(std::string& out) : out_(out), used_(out.size()) {}
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;
    ~Output() { out_.resize(used_); }

    // Room for n more bytes at the cursor.
    char* room(std::size_t n) {
        if (out_.size() - used_ < n) grow(used_ + n);
        return out_.data() + used_;
    }
    void advanceTo(const char* end) { used_ = static_cast<std::size_t>(end - out_.data()); }

    void put(char c) {
        *room(1) = c;
        ++used_;
    }
    void put(const char* bytes, std::size_t n) {
        std::memcpy(room(n), bytes, n);
        used_ += n;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }

    std::size_t size() const { return used_; }
    // At least `wanted` bytes in all, without counting on doubling to get there.
    void expect(std::size_t wanted) {
        if (wanted > out_.size()) out_.resize(wanted);
    }

private:
    void grow(std::size_t needed) { out_.resize(std::max({needed, 2 * out_.size(), std::size_t{256}})); }

    std::string& out_;
    std::size_t used_;
};

class CompactWriter {
public:
    CompactWriter(std::string& out, unsigned maxDepth) : out_(out), maxDepth_(maxDepth) {}

    bool value(const Value& v, unsigned depth) {
        switch (v.type()) {
        case Value::Type::Null: out_.put("null", 4); return true;
        case Value::Type::Bool:
            if (v.boolean())
                out_.put("true", 4);
            else
                out_.put("false", 5);
            return true;
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::Double:
        case Value::Type::Decimal: {
            if (const SmallDecimal* small = v.smallDecimal()) {  // straight into the text
                out_.advanceTo(small->writeText(out_.room(SmallDecimal::kMaxTextSize)));
                return true;
            }
            char buffer[kNumberTextSize];
            std::string_view text;
            if (numberText(v, buffer, text)) return false;
            out_.put(text);
            return true;
        }
        case Value::Type::String: string(v.string()); return true;
        case Value::Type::Array: return array(v.array(), depth + 1);
        case Value::Type::Dictionary: return object(v.dictionary(), depth + 1);
        case Value::Type::Data:
        case Value::Type::Date: return false;
        }
        return false;
    }

    bool array(const Array& array, unsigned depth) {
        if (maxDepth_ != 0 && depth > maxDepth_) return false;
        out_.put('[');
        const std::size_t start = out_.size();
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i != 0) out_.put(',');
            if (i == kSample && array.size() >= kLargeArray) reserveLikeTheSample(start, array.size());
            if (!value(array[i], depth)) return false;
        }
        out_.put(']');
        return true;
    }

    bool object(const Dictionary& dictionary, unsigned depth) {
        if (maxDepth_ != 0 && depth > maxDepth_) return false;
        out_.put('{');
        bool first = true;
        for (const auto& [key, element] : dictionary) {
            if (!first) out_.put(',');
            first = false;
            string(key);
            out_.put(':');
            if (!value(element, depth)) return false;
        }
        out_.put('}');
        return true;
    }

    void string(std::string_view s) {
        const std::size_t first = firstEscape(s);
        if (first == s.size()) {
            char* at = out_.room(s.size() + 2);
            *at++ = '"';
            std::memcpy(at, s.data(), s.size());
            at += s.size();
            *at++ = '"';
            out_.advanceTo(at);
            return;
        }
        char* at = out_.room(first + kMaxEscapedGrowth * (s.size() - first) + 2);
        *at++ = '"';
        std::memcpy(at, s.data(), first);
        at = writeEscaped(at + first, s, first);
        *at++ = '"';
        out_.advanceTo(at);
    }

private:
    // The bulk of a large text is mostly one long array of like elements:
    // once a few are written, the output is sized for all of them (and an
    // eighth more), instead of being copied again each time it doubles.
    static constexpr std::size_t kSample = 16;
    static constexpr std::size_t kLargeArray = 256;

    void reserveLikeTheSample(std::size_t start, std::size_t count) {
        const std::size_t perElement = (out_.size() - start) / kSample + 1;
        const std::size_t rest = perElement * (count - kSample);
        out_.expect(out_.size() + rest + rest / 8);
    }

    Output out_;
    const unsigned maxDepth_;
};

}  // namespace

bool appendCompactJson(std::string& out, const Value& value, unsigned maxDepth) {
    CompactWriter writer(out, maxDepth);
    if (value.isArray()) return writer.array(value.array(), 1);
    if (value.isDictionary()) return writer.object(value.dictionary(), 1);
    return false;
}

}  // namespace pv::json
