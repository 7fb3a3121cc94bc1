#include "json/pv_json_compact_writer.h"

#include "json/pv_json_text.h"

namespace pv::json {

namespace {

class CompactWriter {
public:
    CompactWriter(std::string& out, unsigned maxDepth) : out_(out), maxDepth_(maxDepth) {}

    bool value(const Value& v, unsigned depth) {
        switch (v.type()) {
        case Value::Type::Null: out_.append("null", 4); return true;
        case Value::Type::Bool:
            if (v.boolean())
                out_.append("true", 4);
            else
                out_.append("false", 5);
            return true;
        case Value::Type::Integer:
        case Value::Type::Unsigned:
        case Value::Type::Double:
        case Value::Type::Decimal: {
            char buffer[kNumberTextSize];
            std::string_view text;
            if (numberText(v, buffer, text)) return false;
            out_.append(text);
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
        out_ += '[';
        const std::size_t start = out_.size();
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (i != 0) out_ += ',';
            if (i == kSample && array.size() >= kLargeArray) reserveLikeTheSample(start, array.size());
            if (!value(array[i], depth)) return false;
        }
        out_ += ']';
        return true;
    }

    bool object(const Dictionary& dictionary, unsigned depth) {
        if (maxDepth_ != 0 && depth > maxDepth_) return false;
        out_ += '{';
        bool first = true;
        for (const auto& [key, element] : dictionary) {
            if (!first) out_ += ',';
            first = false;
            string(key);
            out_ += ':';
            if (!value(element, depth)) return false;
        }
        out_ += '}';
        return true;
    }

    void string(std::string_view s) {
        const std::size_t first = firstEscape(s);
        out_ += '"';
        if (first == s.size()) {
            out_.append(s);
        } else {
            out_.append(s.data(), first);
            appendEscaped(out_, s, first);
        }
        out_ += '"';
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
        const std::size_t wanted = out_.size() + rest + rest / 8;
        if (wanted > out_.capacity()) out_.reserve(wanted);
    }

    std::string& out_;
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
