// A person's values while a person screen edits them: a copy of the
// record's single values and value lists, changed by the user, written back
// to the record only when the edit is done. Entries of a list are named by
// their identifiers, which stay with them while others come and go.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "platform/addressbook/record.h"

namespace pv {

class PersonDraft {
public:
    PersonDraft() = default;
    static PersonDraft of(const ABRecordRef& person);

    // Null when unset.
    Value value(ABPropertyID property) const;
    // A null value or empty text clears it.
    void setValue(ABPropertyID property, Value value);
    // Every entry, blank ones included; none when the list is unset or empty.
    ABMultiValueRef multiValue(ABPropertyID property) const;
    // The new entry's identifier; none when the property holds no list of
    // that value's type.
    std::optional<ABMultiValueIdentifier> addValue(ABPropertyID property, Value value,
                                                   std::optional<std::string> label);
    // False when the list has no such entry (or the value is of another type).
    bool setValueOf(ABPropertyID property, ABMultiValueIdentifier identifier, Value value);
    bool setLabelOf(ABPropertyID property, ABMultiValueIdentifier identifier, std::optional<std::string> label);
    bool removeValue(ABPropertyID property, ABMultiValueIdentifier identifier);

    // True when the person would have no value at all: blank entries (empty
    // text, an address of empty parts) count for nothing.
    bool isEmpty() const;
    // Writes what changed into the record (in memory; the address book
    // saves), leaving blank entries out.
    bool applyTo(const ABRecordRef& person, Error* error) const;

private:
    long indexOf(ABPropertyID property, ABMultiValueIdentifier identifier) const;
    // The list without its blank entries; none when nothing is left.
    ABMultiValueRef withoutBlanks(ABPropertyID property) const;

    std::map<ABPropertyID, Value> values_;
    std::map<ABPropertyID, ABMutableMultiValueRef> lists_;
};

}  // namespace pv
