// An ordered list of labelled values of one type (the phone numbers, the
// e-mail addresses... of a person); each entry keeps an identifier that
// stays with it while others are added or removed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/address_book_types.h"
#include "core/value.h"

namespace pv {

class ABMultiValue {
public:
    struct Entry {
        ABMultiValueIdentifier identifier;
        Value value;
        std::optional<std::string> label;
        bool operator==(const Entry&) const = default;
    };

    // type is a multi-value type (kABMultiStringPropertyType...).
    explicit ABMultiValue(ABPropertyType type) : type_(type) {}

    ABPropertyType propertyType() const { return type_; }
    const std::vector<Entry>& entries() const { return entries_; }
    // False when the value does not have the list's type.
    bool add(Value value, std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier);
    bool removeAt(std::size_t index);
    // False when the index is out of range or the value not of the list's type.
    bool replaceValueAt(std::size_t index, Value value);
    bool replaceLabelAt(std::size_t index, std::optional<std::string> label);
    // Puts back a stored entry under its own identifier.
    bool addWithIdentifier(ABMultiValueIdentifier identifier, Value value, std::optional<std::string> label);
    bool accepts(const Value& value) const;

    bool operator==(const ABMultiValue&) const = default;

private:
    ABPropertyType type_;
    std::vector<Entry> entries_;
    ABMultiValueIdentifier nextIdentifier_ = 0;
};

// Whether the value is of the type's kind (text, integer...); for a
// multi-value type, the kind of its entries.
bool ABValueHasPropertyType(const Value& value, ABPropertyType type);

ABMutableMultiValueRef ABMultiValueCreateMutable(ABPropertyType type);
ABMutableMultiValueRef ABMultiValueCreateMutableCopy(const ABMultiValueRef& multiValue);
bool ABMultiValueAddValueAndLabel(const ABMutableMultiValueRef& multiValue, Value value,
                                  std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier);
bool ABMultiValueRemoveValueAndLabelAtIndex(const ABMutableMultiValueRef& multiValue, long index);
bool ABMultiValueReplaceValueAtIndex(const ABMutableMultiValueRef& multiValue, Value value, long index);
bool ABMultiValueReplaceLabelAtIndex(const ABMutableMultiValueRef& multiValue, std::optional<std::string> label,
                                     long index);
long ABMultiValueGetCount(const ABMultiValueRef& multiValue);
// Null value / no label when the index is out of range.
Value ABMultiValueCopyValueAtIndex(const ABMultiValueRef& multiValue, long index);
std::optional<std::string> ABMultiValueCopyLabelAtIndex(const ABMultiValueRef& multiValue, long index);
// Every value in order; none for an empty list.
std::optional<Array> ABMultiValueCopyArrayOfAllValues(const ABMultiValueRef& multiValue);
ABPropertyType ABMultiValueGetPropertyType(const ABMultiValueRef& multiValue);
ABMultiValueIdentifier ABMultiValueGetIdentifierAtIndex(const ABMultiValueRef& multiValue, long index);
long ABMultiValueGetIndexForIdentifier(const ABMultiValueRef& multiValue, ABMultiValueIdentifier identifier);

}  // namespace pv
