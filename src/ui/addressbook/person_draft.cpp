#include "ui/addressbook/person_draft.h"

namespace pv {

PersonDraft PersonDraft::of(const ABRecordRef& person) {
    PersonDraft draft;
    if (!person) return draft;
    draft.values_ = person->values();
    for (const auto& [property, list] : person->multiValues()) draft.lists_[property] = ABMultiValueCreateMutableCopy(list);
    return draft;
}

Value PersonDraft::value(ABPropertyID property) const {
    auto it = values_.find(property);
    return it == values_.end() ? Value() : it->second;
}

void PersonDraft::setValue(ABPropertyID property, Value value) {
    const bool blank = value.isNull() || (value.isString() && value.string().empty());
    if (blank) values_.erase(property);
    else values_[property] = std::move(value);
}

ABMultiValueRef PersonDraft::multiValue(ABPropertyID property) const {
    auto it = lists_.find(property);
    if (it == lists_.end() || ABMultiValueGetCount(it->second) == 0) return nullptr;
    return it->second;
}

bool PersonDraft::addValue(ABPropertyID property, Value value, std::optional<std::string> label) {
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    if (!(type & kABMultiValueMask)) return false;
    auto& list = lists_[property];
    if (!list) list = ABMultiValueCreateMutable(type);
    return ABMultiValueAddValueAndLabel(list, std::move(value), std::move(label), nullptr);
}

bool PersonDraft::removeValue(ABPropertyID property, long index) {
    auto it = lists_.find(property);
    return it != lists_.end() && ABMultiValueRemoveValueAndLabelAtIndex(it->second, index);
}

bool PersonDraft::isEmpty() const {
    if (!values_.empty()) return false;
    for (const auto& [property, list] : lists_)
        if (ABMultiValueGetCount(list) > 0) return false;
    return true;
}

bool PersonDraft::applyTo(const ABRecordRef& person, Error* error) const {
    if (!person) return false;
    // What the address book keeps by itself is not the user's to write.
    auto writable = [](ABPropertyID p) {
        return p != kABPersonCreationDateProperty && p != kABPersonModificationDateProperty;
    };
    for (const auto& [property, value] : person->values())
        if (writable(property) && !values_.count(property) && !ABRecordRemoveValue(person, property, error)) return false;
    for (const auto& [property, value] : values_) {
        if (!writable(property) || ABRecordCopyValue(person, property) == value) continue;
        if (!ABRecordSetValue(person, property, value, error)) return false;
    }
    for (const auto& [property, list] : person->multiValues())
        if (!multiValue(property) && !ABRecordRemoveValue(person, property, error)) return false;
    for (const auto& [property, list] : lists_) {
        const ABMultiValueRef now = multiValue(property);
        const ABMultiValueRef before = ABRecordCopyMultiValue(person, property);
        if (!now || (before && *before == *now)) continue;
        if (!ABRecordSetMultiValue(person, property, now, error)) return false;
    }
    return true;
}

}  // namespace pv
