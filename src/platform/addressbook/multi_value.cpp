/*
 * Keeps a typed list of labelled values in which each entry carries an identifier that stays with
 * it as others are added or removed, and wraps that list in free functions that also check for a
 * null list and a negative index. Every insert and every value replacement passes through
 * ABValueHasPropertyType, which strips the multi-value bit from the list's type and checks what
 * kind of value is given. Identifiers are handed out from nextIdentifier_, which is raised past
 * any identifier inserted explicitly. The read helpers answer an empty Value, nullopt, -1 or
 * kABMultiValueInvalidIdentifier when the list is null or the index is out of range.
 */
#include "platform/addressbook/multi_value.h"

namespace pv {

// Only the scalar part of the type is compared, so kABMultiIntegerPropertyType (0x102) masks to
// 0x2 and checks as integer. An integer property also takes a bool, and a real property takes
// whatever isNumber accepts. kABInvalidPropertyType and any unknown code fall to default and
// accept nothing.
bool ABValueHasPropertyType(const Value& value, ABPropertyType type) {
    switch (type & ~kABMultiValueMask) {
    case kABStringPropertyType: return value.isString();
    case kABIntegerPropertyType: return value.type() == Value::Type::Integer || value.isBool();
    case kABRealPropertyType: return value.isNumber();
    case kABDateTimePropertyType: return value.isDate();
    case kABDictionaryPropertyType: return value.isDictionary();
    default: return false;
    }
}

// type_ is the type the list was made with, and it checks every value that add, addWithIdentifier
// and replaceValueAt are given.
bool ABMultiValue::accepts(const Value& value) const { return ABValueHasPropertyType(value, type_); }

bool ABMultiValue::add(Value value, std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier) {
    if (!accepts(value)) {
        if (outIdentifier) *outIdentifier = kABMultiValueInvalidIdentifier;
        return false;
    }
    // The post-increment hands out the current counter and raises it, so two adds in a row get
    // consecutive identifiers.
    const ABMultiValueIdentifier id = nextIdentifier_++;
    entries_.push_back({id, std::move(value), std::move(label)});
    if (outIdentifier) *outIdentifier = id;
    return true;
}

bool ABMultiValue::addWithIdentifier(ABMultiValueIdentifier identifier, Value value,
                                     std::optional<std::string> label) {
    // A negative identifier is refused. For example, with nextIdentifier_ at 4, inserting
    // identifier 7 raises it to 8, and a later insert of 2 leaves it at 8.
    if (!accepts(value) || identifier < 0) return false;
    entries_.push_back({identifier, std::move(value), std::move(label)});
    if (identifier >= nextIdentifier_) nextIdentifier_ = identifier + 1;
    return true;
}

bool ABMultiValue::removeAt(std::size_t index) {
    if (index >= entries_.size()) return false;
    // The later entries shift down one index, while their identifiers stay as they were.
    entries_.erase(entries_.begin() + static_cast<long>(index));
    return true;
}

bool ABMultiValue::replaceValueAt(std::size_t index, Value value) {
    // Only the value is replaced, and it must pass the type check; the entry's label and
    // identifier are kept.
    if (index >= entries_.size() || !accepts(value)) return false;
    entries_[index].value = std::move(value);
    return true;
}

bool ABMultiValue::replaceLabelAt(std::size_t index, std::optional<std::string> label) {
    if (index >= entries_.size()) return false;
    entries_[index].label = std::move(label);
    return true;
}

ABMutableMultiValueRef ABMultiValueCreateMutable(ABPropertyType type) {
    // Only multi-value types are allowed: kABStringPropertyType (0x1) gives nullptr, and
    // kABMultiStringPropertyType (0x101) gives a new list.
    if (!(type & kABMultiValueMask)) return nullptr;
    return std::make_shared<ABMultiValue>(type);
}

ABMutableMultiValueRef ABMultiValueCreateMutableCopy(const ABMultiValueRef& multiValue) {
    // A null list gives null, and no list is created.
    return multiValue ? std::make_shared<ABMultiValue>(*multiValue) : nullptr;
}

bool ABMultiValueAddValueAndLabel(const ABMutableMultiValueRef& multiValue, Value value,
                                  std::optional<std::string> label, ABMultiValueIdentifier* outIdentifier) {
    return multiValue && multiValue->add(std::move(value), std::move(label), outIdentifier);
}

bool ABMultiValueRemoveValueAndLabelAtIndex(const ABMutableMultiValueRef& multiValue, long index) {
    // A negative index is refused before the cast to size_t, so -1 never reaches removeAt as a
    // wrapped value. The same check guards the two replace functions below.
    return multiValue && index >= 0 && multiValue->removeAt(static_cast<std::size_t>(index));
}

bool ABMultiValueReplaceValueAtIndex(const ABMutableMultiValueRef& multiValue, Value value, long index) {
    return multiValue && index >= 0 && multiValue->replaceValueAt(static_cast<std::size_t>(index), std::move(value));
}

bool ABMultiValueReplaceLabelAtIndex(const ABMutableMultiValueRef& multiValue, std::optional<std::string> label,
                                     long index) {
    return multiValue && index >= 0 && multiValue->replaceLabelAt(static_cast<std::size_t>(index), std::move(label));
}

long ABMultiValueGetCount(const ABMultiValueRef& multiValue) {
    // A null list counts as zero entries.
    return multiValue ? static_cast<long>(multiValue->entries().size()) : 0;
}

namespace {
// This is the bounds check shared by the three readers below, which turn its nullptr into their
// own not-found answers.
const ABMultiValue::Entry* entryAt(const ABMultiValueRef& multiValue, long index) {
    if (!multiValue || index < 0 || static_cast<std::size_t>(index) >= multiValue->entries().size()) return nullptr;
    return &multiValue->entries()[static_cast<std::size_t>(index)];
}
}  // namespace

Value ABMultiValueCopyValueAtIndex(const ABMultiValueRef& multiValue, long index) {
    const auto* e = entryAt(multiValue, index);
    // A missing entry gives a default-constructed Value.
    return e ? e->value : Value();
}

std::optional<std::string> ABMultiValueCopyLabelAtIndex(const ABMultiValueRef& multiValue, long index) {
    const auto* e = entryAt(multiValue, index);
    return e ? e->label : std::nullopt;
}

std::optional<Array> ABMultiValueCopyArrayOfAllValues(const ABMultiValueRef& multiValue) {
    // An empty list answers nullopt, not an empty Array, so a caller cannot tell an empty list
    // from a null one.
    if (!multiValue || multiValue->entries().empty()) return std::nullopt;
    Array values;
    values.reserve(multiValue->entries().size());
    for (const auto& e : multiValue->entries()) values.push_back(e.value);
    return values;
}

ABPropertyType ABMultiValueGetPropertyType(const ABMultiValueRef& multiValue) {
    return multiValue ? multiValue->propertyType() : kABInvalidPropertyType;
}

ABMultiValueIdentifier ABMultiValueGetIdentifierAtIndex(const ABMultiValueRef& multiValue, long index) {
    const auto* e = entryAt(multiValue, index);
    return e ? e->identifier : kABMultiValueInvalidIdentifier;
}

// The scan is linear, and the first entry with a matching identifier wins.
long ABMultiValueGetIndexForIdentifier(const ABMultiValueRef& multiValue, ABMultiValueIdentifier identifier) {
    if (!multiValue) return -1;
    const auto& entries = multiValue->entries();
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].identifier == identifier) return static_cast<long>(i);
    return -1;
}

}  // namespace pv
