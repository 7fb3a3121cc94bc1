// What the person editor offers: the single values in the order it shows
// them, and for each list the parts of one entry, the labels to pick from
// and how a new entry starts; and the text of a value in a field and back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/addressbook/multi_value.h"
#include "ui/views/text_field.h"

namespace pv {

struct ABEditableList {
    ABPropertyID property;
    // Keys of an entry's dictionary, one field each; empty: one field.
    std::vector<const char*> parts;
    // Offered in the label list, in order.
    std::vector<const char*> labels;
    const char* addTitle;
};

// The names first (in the order names are written), then the company.
std::vector<ABPropertyID> editableNameProperties();
// The other single values: more names, work, birthday.
const std::vector<ABPropertyID>& editableMoreProperties();
const std::vector<ABEditableList>& editableLists();
const ABEditableList* editableList(ABPropertyID property);

// A new entry's label: the first offered label no entry has yet, else the first.
std::string newEntryLabel(const ABEditableList& list, const ABMultiValueRef& entries);
// A new entry's value: empty text, an empty address, today's date.
Value newEntryValue(ABPropertyID property);

// A value as a field shows it: text as it is, a date as YYYY-MM-DD (UTC).
std::string fieldText(const Value& value);
// A field's text as a value of the type: null for an empty field; none
// when the text is not one (a date that does not read as YYYY-MM-DD).
std::optional<Value> fieldValue(ABPropertyType type, const std::string& text);
// The placeholder of an entry part (its street, its user name...), in the
// platform's language.
std::string partPlaceholder(const char* key);
UIKeyboardType keyboardTypeFor(ABPropertyID property);

}  // namespace pv
