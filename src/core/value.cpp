/*
 * Implements Value's numeric conversions, comparison and diagnostic text, the inline decimal's
 * canonical text, and Dictionary's lookup. A dictionary keeps its entries in insertion order in a
 * vector and, once it holds more than kIndexThreshold entries, an open-addressing index of
 * positions plus one; buildIndex rebuilds that index after any removal and whenever growth would
 * fill it past half. Arrays and dictionaries in a Value are shared blocks, and mutableArray and
 * mutableDictionary copy a block before handing out a writable reference whenever another holder
 * shares it.
 */
#include "core/value.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>
#include <functional>

namespace pv {

namespace {

// Lookups scan small dictionaries; a hash index pays off only past this size.
constexpr std::size_t kIndexThreshold = 12;

std::size_t keyHash(std::string_view key) { return std::hash<std::string_view>{}(key); }

// One of 64 bits from a key's length and its first and last bytes: equal
// keys have the same bit.
std::uint64_t smallKeySignature(std::string_view key) {
    // The empty key takes the value 1, a bit a non-empty key can also get; a shared bit means only
    // that a comparison is needed.
    if (key.empty()) return 1;
    const auto first = static_cast<unsigned char>(key.front());
    const auto last = static_cast<unsigned char>(key.back());
    // Example: "id" has size 2, 'i' is 105 and 'd' is 100, so 14 + 315 + 100 = 429 and 429 & 63 =
    // 45, giving bit 45.
    return std::uint64_t{1} << ((key.size() * 7 + first * 3 + last) & 63);
}

}  // namespace

std::optional<Value> Value::makeDecimal(bool negative, std::uint64_t mantissa, std::int64_t exponent) {
    constexpr std::uint64_t kMaxMantissa = 999'999'999'999'999'999ull;  // 18 digits
    // More than 18 digits cannot be kept inline, and the caller then keeps the text.
    if (mantissa > kMaxMantissa) return std::nullopt;
    // Zero is the default 0 × 10^0 and drops the sign, so minus zero and zero compare equal field
    // by field.
    if (mantissa == 0) return Value(SmallDecimal{});
    // Trailing zeros move into the exponent, giving the one canonical form that field-by-field
    // equality relies on: 1500 × 10^-2 becomes 15 × 10^0.
    while (mantissa % 10 == 0) {
        mantissa /= 10;
        ++exponent;
    }
    // The range is checked after normalising: 10 × 10^127 is refused because it becomes 1 ×
    // 10^128, while 1000 × 10^-130 is kept as 1 × 10^-127.
    if (exponent < -128 || exponent > 127) return std::nullopt;
    return Value(SmallDecimal{mantissa, static_cast<std::int32_t>(exponent), negative});
}

char* SmallDecimal::writeText(char* out) const {
    char digits[20];
    const char* const digitsEnd = std::to_chars(digits, digits + sizeof digits, mantissa).ptr;
    const std::size_t count = static_cast<std::size_t>(digitsEnd - digits);
    // Zero is written as "0", without a sign or zeros from the exponent.
    if (mantissa == 0) {
        *out++ = '0';
        return out;
    }
    if (negative) *out++ = '-';
    // A non-negative exponent writes the digits followed by that many zeros: 15 × 10^2 gives
    // "1500".
    if (exponent >= 0) {
        std::memcpy(out, digits, count);
        out += count;
        std::memset(out, '0', static_cast<std::size_t>(exponent));
        return out + exponent;
    }
    // point is the number of digits before the decimal point: 125 × 10^-2 has three digits and
    // point 1, giving "1.25".
    const std::int64_t point = static_cast<std::int64_t>(count) + exponent;
    if (point > 0) {
        std::memcpy(out, digits, static_cast<std::size_t>(point));
        out += point;
        *out++ = '.';
        std::memcpy(out, digits + point, count - static_cast<std::size_t>(point));
        return out + (count - static_cast<std::size_t>(point));
    }
    *out++ = '0';
    *out++ = '.';
    // Here point is zero or negative, so every digit is fractional after -point zeros: 5 × 10^-3
    // gives point -2 and "0.005".
    std::memset(out, '0', static_cast<std::size_t>(-point));
    out += -point;
    std::memcpy(out, digits, count);
    return out + count;
}

pv::Decimal Value::decimal() const {
    if (const SmallDecimal* small = smallDecimal()) {
        // kMaxTextSize covers the longest text writeText can produce, so this stack buffer always
        // fits.
        char text[SmallDecimal::kMaxTextSize];
        return pv::Decimal{std::string(text, small->writeText(text))};
    }
    return *std::get<DecimalPtr>(v_);
}

Value::Value(pv::Array a) : v_(makeShared<pv::Array>(std::move(a))) {}
Value::Value(pv::Dictionary d) : v_(makeShared<pv::Dictionary>(std::move(d))) {}

const Value& Value::null() {
    static const Value kNull;
    return kNull;
}

bool Value::isNumber() const {
    switch (type()) {
    case Type::Bool:
    case Type::Integer:
    case Type::Unsigned:
    case Type::Double:
    case Type::Decimal:
        return true;
    default:
        return false;
    }
}

pv::Array& Value::mutableArray() {
    auto& p = std::get<ArrayPtr>(v_);
    // Copy-on-write: another holder keeps the old block and this Value takes a private copy; the
    // block is cast to writable only once this Value is its only holder.
    if (p.use_count() > 1) p = makeShared<pv::Array>(*p);
    return const_cast<pv::Array&>(*p);
}

pv::Dictionary& Value::mutableDictionary() {
    auto& p = std::get<DictionaryPtr>(v_);
    if (p.use_count() > 1) p = makeShared<pv::Dictionary>(*p);
    return const_cast<pv::Dictionary&>(*p);
}

double Value::toDouble() const {
    switch (type()) {
    case Type::Bool: return boolean() ? 1.0 : 0.0;
    case Type::Integer: return static_cast<double>(integer());
    case Type::Unsigned: return static_cast<double>(unsignedInteger());
    case Type::Double: return real();
    case Type::Decimal: {
        // Both factors exact in a double: one rounding, as strtod gives.
        static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        const SmallDecimal* small = smallDecimal();
        // The quick path needs the mantissa exact in a double (at most 2^53) and a power of ten no
        // larger than 10^22, the largest a double holds exactly; anything else parses the
        // canonical text with strtod. Example: 125 × 10^-2 gives 125 / 100 = 1.25.
        if (small && small->mantissa <= (std::uint64_t{1} << 53) && small->exponent >= -22 && small->exponent <= 22) {
            const double m = static_cast<double>(small->mantissa);
            const double d = small->exponent >= 0 ? m * kPowers[small->exponent] : m / kPowers[-small->exponent];
            return small->negative ? -d : d;
        }
        return std::strtod(decimal().text.c_str(), nullptr);
    }
    default: return 0.0;
    }
}

std::int64_t Value::toInt64() const {
    switch (type()) {
    case Type::Bool: return boolean() ? 1 : 0;
    case Type::Integer: return integer();
    case Type::Unsigned: return static_cast<std::int64_t>(unsignedInteger());
    case Type::Double:
    case Type::Decimal: {
        const double d = toDouble();
        // NaN has no integer counterpart and maps to 0.
        if (std::isnan(d)) return 0;
        // 9.2233720368547758e18 is 2^63 as a double; values at or past either end saturate instead
        // of going through an out-of-range cast.
        if (d >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    default: return 0;
    }
}

const Value& Value::operator[](std::string_view key) const {
    if (!isDictionary()) return null();
    return dictionary().get(key);
}

const Value& Value::operator[](std::size_t index) const {
    if (!isArray() || index >= array().size()) return null();
    return array()[index];
}

bool Value::operator==(const Value& other) const {
    // Numbers compare by value across their stored kinds, as the platform's
    // number objects do.
    if (isNumber() && other.isNumber() && type() != other.type()) {
        // Integer against Unsigned compares exactly rather than through doubles, which would merge
        // neighbouring values above 2^53; a negative integer never equals an unsigned one.
        if (type() == Type::Integer && other.type() == Type::Unsigned)
            return integer() >= 0 && static_cast<std::uint64_t>(integer()) == other.unsignedInteger();
        // Swaps the sides to reuse the case above.
        if (type() == Type::Unsigned && other.type() == Type::Integer) return other == *this;
        return toDouble() == other.toDouble();
    }
    if (type() != other.type()) return false;
    switch (type()) {
    case Type::Null: return true;
    case Type::Bool: return boolean() == other.boolean();
    case Type::Integer: return integer() == other.integer();
    case Type::Unsigned: return unsignedInteger() == other.unsignedInteger();
    case Type::Double: return real() == other.real();
    case Type::Decimal: {
        const SmallDecimal* a = smallDecimal();
        const SmallDecimal* b = other.smallDecimal();
        // Two inline decimals are both canonical, so equal fields mean equal values; otherwise
        // both sides are compared by their canonical text.
        if (a && b) return *a == *b;
        return decimal() == other.decimal();
    }
    case Type::String: return string() == other.string();
    case Type::Data: return data() == other.data();
    case Type::Date: return date() == other.date();
    case Type::Array: return array() == other.array();
    case Type::Dictionary: return dictionary() == other.dictionary();
    }
    return false;
}

std::string Value::debugDescription() const {
    switch (type()) {
    case Type::Null: return "<null>";
    case Type::Bool: return boolean() ? "YES" : "NO";
    case Type::Integer: return std::to_string(integer());
    case Type::Unsigned: return std::to_string(unsignedInteger());
    case Type::Double: {
        char buf[32];
        // Seventeen significant digits are enough to read back any double exactly.
        std::snprintf(buf, sizeof buf, "%.17g", real());
        return buf;
    }
    case Type::Decimal: return decimal().text;
    case Type::String: return "\"" + string() + "\"";
    case Type::Data: return "<" + std::to_string(data().size()) + " bytes>";
    case Type::Date: return "<date " + std::to_string(date().secondsSince1970) + ">";
    case Type::Array: {
        std::string out = "(";
        for (std::size_t i = 0; i < array().size(); ++i) out += (i ? ", " : "") + array()[i].debugDescription();
        return out + ")";
    }
    case Type::Dictionary: {
        std::string out = "{";
        bool first = true;
        for (const auto& [k, v] : dictionary()) {
            out += (first ? "" : "; ") + k + " = " + v.debugDescription();
            first = false;
        }
        return out + "}";
    }
    }
    return {};
}

Dictionary::Dictionary(std::initializer_list<Entry> entries) {
    entries_.reserve(entries.size());
    // Each entry goes through set, so a repeated key keeps its first place and takes the later
    // value.
    for (const auto& e : entries) set(e.first, e.second);
}

Dictionary::Dictionary(std::vector<Entry> entries) : entries_(std::move(entries)) {
    const std::size_t count = entries_.size();
    if (count > kIndexThreshold) {
        // The table is sized from the count before repeats are dropped: a power of two of at least
        // twice that count and at least 32, so 40 entries give 128 slots.
        std::size_t slots = 32;
        while (slots < count * 2) slots *= 2;
        index_.assign(slots, 0);
    }
    // With no index the mask wraps to the largest size_t, but it is used only on the indexed path.
    const std::size_t mask = index_.size() - 1;
    std::uint64_t seen = 0;  // signatures of the keys kept so far
    std::size_t kept = 0;
    // Compacts in place: each new key moves down to the next kept position, and a repeated key's
    // value overwrites the kept entry, as calling set in order would.
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& key = entries_[i].first;
        // at stays equal to kept when the key turns out to be new.
        std::size_t at = kept;
        if (index_.empty()) {
            // A key whose length and ends no earlier key shares is new
            // without a comparison: the usual case, as keys rarely repeat.
            const std::uint64_t bit = smallKeySignature(key);
            // The kept keys are scanned only when the signature bit is already set.
            if (seen & bit) {
                for (std::size_t j = 0; j < kept; ++j)
                    if (entries_[j].first == key) {
                        at = j;
                        break;
                    }
            }
            seen |= bit;
        } else {
            std::size_t slot = keyHash(key) & mask;
            // Linear probing; when the key is missing the loop stops on the free slot where it
            // belongs, and that slot then records the new position plus one.
            for (; index_[slot] != 0; slot = (slot + 1) & mask)
                if (entries_[index_[slot] - 1].first == key) {
                    at = index_[slot] - 1;
                    break;
                }
            if (at == kept) index_[slot] = static_cast<std::uint32_t>(kept + 1);
        }
        if (at < kept) {
            // A repeat: the later value wins and the entry keeps its first place.
            entries_[at].second = std::move(entries_[i].second);
        } else {
            // Moves the entry down over the gap left by earlier repeats.
            if (kept != i) entries_[kept] = std::move(entries_[i]);
            ++kept;
        }
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(kept), entries_.end());
    // Repeated keys may leave it small enough to go without the index.
    if (kept <= kIndexThreshold) index_.clear();
}

void Dictionary::buildIndex() {
    index_.clear();
    // At the threshold or below, lookups scan the entries and index_ stays empty.
    if (entries_.size() <= kIndexThreshold) return;
    std::size_t slots = 32;
    while (slots < entries_.size() * 2) slots *= 2;
    index_.assign(slots, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) addToIndex(i);
}

// The table has room: it is rebuilt larger before it is half full.
void Dictionary::addToIndex(std::size_t position) {
    const std::size_t mask = index_.size() - 1;
    std::size_t slot = keyHash(entries_[position].first) & mask;
    while (index_[slot] != 0) slot = (slot + 1) & mask;
    index_[slot] = static_cast<std::uint32_t>(position + 1);
}

// Reads never change the dictionary, so one may be read from several threads.
std::size_t Dictionary::indexOf(std::string_view key) const {
    if (!index_.empty()) {
        const std::size_t mask = index_.size() - 1;
        // Probing may stop at the first free slot because entries are only ever added to the
        // table, and remove rebuilds it rather than leave gaps.
        for (std::size_t slot = keyHash(key) & mask; index_[slot] != 0; slot = (slot + 1) & mask) {
            const std::size_t position = index_[slot] - 1;
            if (entries_[position].first == key) return position;
        }
        // A miss answers size(), which find turns into nullptr.
        return entries_.size();
    }
    for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
    return entries_.size();
}

const Value* Dictionary::find(std::string_view key) const {
    const std::size_t i = indexOf(key);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

Value* Dictionary::find(std::string_view key) {
    const std::size_t i = indexOf(key);
    return i < entries_.size() ? &entries_[i].second : nullptr;
}

const Value& Dictionary::get(std::string_view key) const {
    const Value* v = find(key);
    return v ? *v : Value::null();
}

void Dictionary::set(std::string key, Value value) {
    if (Value* existing = find(key)) {
        *existing = std::move(value);
        return;
    }
    entries_.emplace_back(std::move(key), std::move(value));
    // Up to the threshold there is no index to keep up to date.
    if (entries_.size() <= kIndexThreshold) return;
    // Rebuilds once the entries would fill more than half the slots. The 13th entry builds the
    // first table of 32 slots, since index_ is still empty; the 17th rebuilds it with 64.
    if (entries_.size() * 2 > index_.size())
        buildIndex();
    else
        addToIndex(entries_.size() - 1);
}

bool Dictionary::remove(std::string_view key) {
    const std::size_t i = indexOf(key);
    if (i >= entries_.size()) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    // Erasing shifts every later position down by one, so the index is rebuilt rather than
    // patched; this also drops it once the count falls back to the threshold.
    buildIndex();
    return true;
}

bool Dictionary::operator==(const Dictionary& other) const {
    // Keys are unique within each dictionary, so equal sizes plus every key found in the other
    // with an equal value means the same keys in any order.
    if (size() != other.size()) return false;
    for (const auto& [k, v] : entries_) {
        const Value* o = other.find(k);
        if (!o || !(*o == v)) return false;
    }
    return true;
}

}  // namespace pv
