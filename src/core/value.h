// The one value type for JSON, user defaults, notification user-info and
// error user-info: null, flag, numbers, text, bytes, dates, arrays and
// insertion-ordered dictionaries. Copies are cheap: strings, data, arrays and
// dictionaries are shared and copied only when a shared one is changed.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/block_pool.h"

namespace pv {

class Value;
class Dictionary;
using Array = std::vector<Value>;
using Data = std::vector<std::uint8_t>;

// A point in time as seconds since 1970-01-01 00:00 UTC.
struct Date {
    double secondsSince1970 = 0;
    bool operator==(const Date&) const = default;
    auto operator<=>(const Date&) const = default;
};

// A decimal number kept exactly as written in canonical form ("150",
// "-1.25", "12345678901234567890"); for numbers too long for a double.
struct Decimal {
    std::string text;
    bool operator==(const Decimal&) const = default;
};

// A decimal of at most 18 significant digits, kept inside the value instead
// of in a block of its own: (-1)^negative × mantissa × 10^exponent, with no
// trailing zero in the mantissa (zero is 0 × 10^0, never negative) and the
// exponent within what the canonical text keeps exactly (-128...127).
struct SmallDecimal {
    std::uint64_t mantissa = 0;
    std::int32_t exponent = 0;
    bool negative = false;
    bool operator==(const SmallDecimal&) const = default;

    // Room for the longest canonical text: a sign, "0.", 127 zeros and 18 digits.
    static constexpr std::size_t kMaxTextSize = 152;
    // Writes the canonical text (as Decimal::text holds it) and returns its end.
    char* writeText(char* out) const;
};

class Value {
public:
    enum class Type { Null, Bool, Integer, Unsigned, Double, Decimal, String, Data, Date, Array, Dictionary };

    Value() = default;
    Value(std::nullptr_t) {}
    Value(bool b) : v_(b) {}
    Value(int i) : v_(std::int64_t{i}) {}
    Value(long i) : v_(std::int64_t{i}) {}
    Value(long long i) : v_(std::int64_t{i}) {}
    Value(unsigned u) : v_(std::uint64_t{u}) {}
    Value(unsigned long u) : v_(std::uint64_t{u}) {}
    Value(unsigned long long u) : v_(std::uint64_t{u}) {}
    Value(double d) : v_(d) {}
    Value(pv::Decimal d) : v_(makeShared<pv::Decimal>(std::move(d))) {}
    // A decimal from sign, digits and power of ten, inline when it fits
    // SmallDecimal; nullopt when it does not (the caller then keeps its text).
    static std::optional<Value> makeDecimal(bool negative, std::uint64_t mantissa, std::int64_t exponent);
    Value(const char* s) : v_(makeShared<std::string>(s)) {}
    Value(std::string s) : v_(makeShared<std::string>(std::move(s))) {}
    Value(std::string_view s) : v_(makeShared<std::string>(s)) {}
    Value(pv::Data d) : v_(makeShared<pv::Data>(std::move(d))) {}
    Value(pv::Date d) : v_(d) {}
    Value(pv::Array a);
    Value(pv::Dictionary d);

    Type type() const {
        const std::size_t i = v_.index();
        return i == kSmallDecimalIndex ? Type::Decimal : static_cast<Type>(i);
    }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const;  // bool counts: JSON true/false are numbers on the platform
    bool isString() const { return type() == Type::String; }
    bool isData() const { return type() == Type::Data; }
    bool isDate() const { return type() == Type::Date; }
    bool isArray() const { return type() == Type::Array; }
    bool isDictionary() const { return type() == Type::Dictionary; }

    // Exact accessors: valid only for the matching type (checked, throws
    // std::bad_variant_access otherwise).
    bool boolean() const { return std::get<bool>(v_); }
    std::int64_t integer() const { return std::get<std::int64_t>(v_); }
    std::uint64_t unsignedInteger() const { return std::get<std::uint64_t>(v_); }
    double real() const { return std::get<double>(v_); }
    // A decimal's canonical text (made afresh for one kept inline).
    pv::Decimal decimal() const;
    // The inline form, or nullptr for a decimal kept as text (or no decimal).
    const SmallDecimal* smallDecimal() const { return std::get_if<SmallDecimal>(&v_); }
    // The decimal kept as text, or nullptr for one kept inline (or no decimal).
    const pv::Decimal* decimalAsText() const {
        const DecimalPtr* p = std::get_if<DecimalPtr>(&v_);
        return p ? p->get() : nullptr;
    }
    const std::string& string() const { return *std::get<StringPtr>(v_); }
    const pv::Data& data() const { return *std::get<DataPtr>(v_); }
    pv::Date date() const { return std::get<pv::Date>(v_); }
    const pv::Array& array() const { return *std::get<ArrayPtr>(v_); }
    const pv::Dictionary& dictionary() const { return *std::get<DictionaryPtr>(v_); }

    // Mutable access; a shared container is copied first.
    pv::Array& mutableArray();
    pv::Dictionary& mutableDictionary();

    // Numeric views of any number (bool, integers, double, decimal); 0 for
    // everything else. Conversions follow C++ rules with saturation for
    // out-of-range doubles.
    double toDouble() const;
    std::int64_t toInt64() const;

    // Dictionary lookup; a null value for a missing key or a non-dictionary.
    const Value& operator[](std::string_view key) const;
    // Array element; a null value when out of range or not an array.
    const Value& operator[](std::size_t index) const;

    bool operator==(const Value& other) const;

    // A short diagnostic rendering (not JSON) for logs and test failures.
    std::string debugDescription() const;

    static const Value& null();

private:
    explicit Value(SmallDecimal d) : v_(d) {}

    // The shared blocks of a tree come from the block pool.
    template <typename T, typename... Args>
    static std::shared_ptr<const T> makeShared(Args&&... args) {
        return std::allocate_shared<const T>(block_pool::Allocator<T>{}, std::forward<Args>(args)...);
    }

    using DecimalPtr = std::shared_ptr<const pv::Decimal>;
    using StringPtr = std::shared_ptr<const std::string>;
    using DataPtr = std::shared_ptr<const pv::Data>;
    using ArrayPtr = std::shared_ptr<const pv::Array>;
    using DictionaryPtr = std::shared_ptr<const pv::Dictionary>;
    // The alternatives in Type's order, then the inline decimal.
    static constexpr std::size_t kSmallDecimalIndex = 11;
    std::variant<std::monostate, bool, std::int64_t, std::uint64_t, double, DecimalPtr, StringPtr, DataPtr,
                 pv::Date, ArrayPtr, DictionaryPtr, SmallDecimal>
        v_;
};

// Insertion-ordered string-keyed map. Setting an existing key replaces its
// value in place.
class Dictionary {
public:
    using Entry = std::pair<std::string, Value>;

    Dictionary() = default;
    Dictionary(std::initializer_list<Entry> entries);
    // The entries as set() would take them one after another (a repeated key
    // keeps its first place and takes the last value), indexed once.
    explicit Dictionary(std::vector<Entry> entries);

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    bool contains(std::string_view key) const { return find(key) != nullptr; }

    // nullptr when missing.
    const Value* find(std::string_view key) const;
    Value* find(std::string_view key);
    // Null value when missing.
    const Value& get(std::string_view key) const;
    const Value& operator[](std::string_view key) const { return get(key); }

    void set(std::string key, Value value);
    bool remove(std::string_view key);
    void clear() {
        entries_.clear();
        index_.clear();
    }
    void reserve(std::size_t n) { entries_.reserve(n); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    const std::vector<Entry>& entries() const { return entries_; }

    bool operator==(const Dictionary& other) const;  // same keys and values, any order

private:
    std::size_t indexOf(std::string_view key) const;  // size() when missing
    void buildIndex();
    void addToIndex(std::size_t position);

    std::vector<Entry> entries_;
    // Kept once a dictionary grows large: an open-addressing table of entry
    // positions + 1 (0 is a free slot), a power of two at least twice the
    // entry count. The keys are not copied into it.
    std::vector<std::uint32_t> index_;
};

}  // namespace pv
