// A person's values while a person screen edits them: a copy of the
// record's single values and value lists, changed by the user, written back
// to the record only when the edit is done.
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
    // A null value clears it.
    void setValue(ABPropertyID property, Value value);
    // None when the list is unset or empty.
    ABMultiValueRef multiValue(ABPropertyID property) const;
    // False when the property holds no list of that value's type.
    bool addValue(ABPropertyID property, Value value, std::optional<std::string> label);
    bool removeValue(ABPropertyID property, long index);

    // True when the person would have no value at all.
    bool isEmpty() const;
    // Writes what changed into the record (in memory; the address book saves).
    bool applyTo(const ABRecordRef& person, Error* error) const;

private:
    std::map<ABPropertyID, Value> values_;
    std::map<ABPropertyID, ABMutableMultiValueRef> lists_;
};

}  // namespace pv
