/*
 * Holds a person's values while they are being edited and writes them back afterwards.
 * PersonDraft::of fills values_ with the record's single values and lists_ with a mutable list per
 * multi-value property. The editor changes them through setValue and the per-identifier calls, and
 * applyTo writes the result into the record. Blank values do not reach the record: setValue drops
 * them at once, and list entries pass through withoutBlanks when the draft is checked or applied.
 */
#include "ui/addressbook/person_draft.h"

#include <vector>

namespace pv {

namespace {

// Null, empty text and a dictionary whose parts are all blank (an empty dictionary too) count as
// blank. Any other value, such as a date, is never blank.
bool isBlank(const Value& v) {
    if (v.isNull()) return true;
    if (v.isString()) return v.string().empty();
    if (v.isDictionary()) {
        for (const auto& [key, part] : v.dictionary())
            if (!isBlank(part)) return false;
        return true;
    }
    return false;
}

}  // namespace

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
    // Erasing instead of storing keeps blanks set by the user out of values_, which is why isEmpty
    // can check values_.empty().
    if (isBlank(value)) values_.erase(property);
    else values_[property] = std::move(value);
}

ABMultiValueRef PersonDraft::multiValue(ABPropertyID property) const {
    auto it = lists_.find(property);
    if (it == lists_.end() || ABMultiValueGetCount(it->second) == 0) return nullptr;
    return it->second;
}

std::optional<ABMultiValueIdentifier> PersonDraft::addValue(ABPropertyID property, Value value,
                                                            std::optional<std::string> label) {
    const ABPropertyType type = ABPersonGetTypeOfProperty(property);
    // Only a property whose type carries the multi-value bit takes entries; a single-value
    // property gets none back.
    if (!(type & kABMultiValueMask)) return std::nullopt;
    // The first entry creates the list: operator[] leaves an empty slot, and the next line fills
    // it.
    auto& list = lists_[property];
    if (!list) list = ABMultiValueCreateMutable(type);
    ABMultiValueIdentifier identifier = kABMultiValueInvalidIdentifier;
    if (!ABMultiValueAddValueAndLabel(list, std::move(value), std::move(label), &identifier)) return std::nullopt;
    return identifier;
}

// Gives -1 when the property has no list; the callers below treat any negative index as no such
// entry.
long PersonDraft::indexOf(ABPropertyID property, ABMultiValueIdentifier identifier) const {
    auto it = lists_.find(property);
    return it == lists_.end() ? -1 : ABMultiValueGetIndexForIdentifier(it->second, identifier);
}

bool PersonDraft::setValueOf(ABPropertyID property, ABMultiValueIdentifier identifier, Value value) {
    const long index = indexOf(property, identifier);
    return index >= 0 && ABMultiValueReplaceValueAtIndex(lists_[property], std::move(value), index);
}

bool PersonDraft::setLabelOf(ABPropertyID property, ABMultiValueIdentifier identifier,
                             std::optional<std::string> label) {
    const long index = indexOf(property, identifier);
    return index >= 0 && ABMultiValueReplaceLabelAtIndex(lists_[property], std::move(label), index);
}

bool PersonDraft::removeValue(ABPropertyID property, ABMultiValueIdentifier identifier) {
    const long index = indexOf(property, identifier);
    return index >= 0 && ABMultiValueRemoveValueAndLabelAtIndex(lists_[property], index);
}

ABMultiValueRef PersonDraft::withoutBlanks(ABPropertyID property) const {
    const ABMultiValueRef all = multiValue(property);
    if (!all) return nullptr;
    // Entries keep their identifiers, so a list that differs from the record's only by blanks
    // compares equal to it. For example, entries "" and a number leave just the number, while two
    // blank entries leave nothing and give none.
    auto kept = ABMultiValueCreateMutable(all->propertyType());
    for (const auto& e : all->entries())
        if (!isBlank(e.value)) kept->addWithIdentifier(e.identifier, e.value, e.label);
    return kept->entries().empty() ? nullptr : kept;
}

bool PersonDraft::isEmpty() const {
    if (!values_.empty()) return false;
    for (const auto& [property, list] : lists_)
        if (withoutBlanks(property)) return false;
    return true;
}

bool PersonDraft::applyTo(const ABRecordRef& person, Error* error) const {
    if (!person) return false;
    // What the address book keeps by itself is not the user's to write.
    auto writable = [](ABPropertyID p) {
        return p != kABPersonCreationDateProperty && p != kABPersonModificationDateProperty;
    };
    // Removing a value changes the record's maps: first pick, then remove.
    std::vector<ABPropertyID> gone;
    // A writable single value that the draft no longer holds is removed; the creation and
    // modification dates are never touched.
    for (const auto& [property, value] : person->values())
        if (writable(property) && !values_.count(property)) gone.push_back(property);
    // A list is removed when the draft has only blanks for it or no list for it at all.
    for (const auto& [property, list] : person->multiValues())
        if (!withoutBlanks(property)) gone.push_back(property);
    for (ABPropertyID property : gone)
        if (!ABRecordRemoveValue(person, property, error)) return false;
    for (const auto& [property, value] : values_) {
        // Unchanged values are skipped, so the record is written only where the user changed
        // something.
        if (!writable(property) || ABRecordCopyValue(person, property) == value) continue;
        if (!ABRecordSetValue(person, property, value, error)) return false;
    }
    for (const auto& [property, list] : lists_) {
        const ABMultiValueRef now = withoutBlanks(property);
        const ABMultiValueRef before = ABRecordCopyMultiValue(person, property);
        // A null filtered list was already removed above, and an identical one needs no write.
        if (!now || (before && before->entries() == now->entries())) continue;
        if (!ABRecordSetMultiValue(person, property, now, error)) return false;
    }
    return true;
}

}  // namespace pv
