/*
 * Shows one person as a grouped table and, when editing is allowed, lets the user edit them.
 * Outside editing, rows come from the record: phone, email, URL and address entries, plus the
 * note. Selecting one asks the delegate before dialing, mailing or opening the link.
 * setEditing(true) copies the record into a PersonDraft, and every row is then built from the
 * draft. Each keystroke updates the draft through typedValue or typedEntry, and setEditing(false)
 * writes it back with applyTo and drops it. refresh rebuilds sections_ whenever the set of rows
 * changes, and row handlers hold weak references, so cells do not keep the screen alive.
 */
#include "ui/addressbook/person_view_controller.h"

#include "core/log.h"
#include "platform/services/system_strings.h"
#include "ui/addressbook/label_picker_view_controller.h"
#include "ui/addressbook/localized_label.h"
#include "ui/addressbook/person_editor_cells.h"
#include "ui/addressbook/person_fields.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/link_opening.h"

namespace pv {

namespace {

// The lists shown outside editing, in this order; a list with no entries gets no section.
constexpr ABPropertyID kListProperties[] = {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonURLProperty,
                                            kABPersonAddressProperty};

std::string dictText(const Dictionary& d, const char* key) {
    const Value& v = d.get(key);
    return v.isString() ? v.string() : std::string();
}

void appendWithSeparator(std::string& out, const std::string& part, const char* separator) {
    // Empty parts are skipped, so no separator is doubled or left at an end.
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

// A field being typed into stops taking keys (its text is in the draft).
void endTyping() {
    // Only a text field that is the current responder is resigned; any other responder is left
    // alone.
    if (auto* field = dynamic_cast<UITextField*>(UIResponder::current())) field->resignFirstResponder();
}

// The number as the dialer takes it.
std::string dialable(const std::string& number) {
    // Keeps only digits and the characters + * # , so "+1 (200) 300-4000" becomes "+12003004000".
    std::string out;
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == ',') out += c;
    return out;
}

}  // namespace

// Text shows as it is, and a dictionary is read as an address: the street, then city, state and
// ZIP joined by spaces, then the country, each on its own line. With only a city C and ZIP Z set
// this gives "C Z". Other values give empty text.
std::string personValueText(const Value& value) {
    if (value.isString()) return value.string();
    if (!value.isDictionary()) return {};
    const Dictionary& d = value.dictionary();
    std::string town;
    appendWithSeparator(town, dictText(d, kABPersonAddressCityKey), " ");
    appendWithSeparator(town, dictText(d, kABPersonAddressStateKey), " ");
    appendWithSeparator(town, dictText(d, kABPersonAddressZIPKey), " ");
    std::string out;
    appendWithSeparator(out, dictText(d, kABPersonAddressStreetKey), "\n");
    appendWithSeparator(out, town, "\n");
    appendWithSeparator(out, dictText(d, kABPersonAddressCountryKey), "\n");
    return out;
}

ABPersonViewController::ABPersonViewController() : UITableViewController(UITableViewStyle::Grouped) {}

void ABPersonViewController::setDisplayedPerson(ABRecordRef person) {
    person_ = std::move(person);
    // A draft of the previous person is dropped unsaved, and a new one is taken only if the screen
    // is already editing.
    draft_.reset();
    if (isEditing()) draft_ = PersonDraft::of(person_);
    if (isViewLoaded()) refresh();
}

ABAddressBookRef ABPersonViewController::addressBook(Error* whyNot) {
    // The person's own address book comes first. A failed open leaves book_ empty, so the next
    // call tries again.
    if (!book_ && person_) book_ = person_->addressBook();
    if (!book_) {
        Error error;
        book_ = ABAddressBookCreate(&error);
        if (!book_) log::error("address book unavailable: " + error.localizedDescription());
        if (!book_ && whyNot) *whyNot = std::move(error);
    }
    return book_;
}

void ABPersonViewController::setAllowsEditing(bool allows) {
    allowsEditing_ = allows;
    navigationItem().setRightBarButtonItem(allows ? editButtonItem() : nullptr);
}

void ABPersonViewController::setEditing(bool editing, bool animated) {
    if (editing && !draft_) {
        // Entering edit mode copies the record, and every editing row reads and writes that copy.
        draft_ = PersonDraft::of(person_);
    } else if (!editing && draft_) {
        // The typing field is released before the draft is written and reset; its text already
        // reached the draft keystroke by keystroke.
        endTyping();
        Error error;
        // A failed write is only logged; the draft is dropped either way and the screen leaves
        // editing.
        if (person_ && !draft_->applyTo(person_, &error)) log::error("person not changed: " + error.localizedDescription());
        draft_.reset();
    }
    // The base is told after the draft changes, so the refresh below builds rows for the new mode.
    UITableViewController::setEditing(editing, animated);
    if (isViewLoaded()) refresh();
}

void ABPersonViewController::viewDidLoad() {
    // The header is made once; refresh swaps it in and out.
    nameLabel_ = std::make_shared<UILabel>(CGRect(0, 0, view()->bounds().width(), 60));
    nameLabel_->setStringTag("personName");
    nameLabel_->setFont(UIFont::boldSystemFontOfSize(18));
    nameLabel_->setBackgroundColor(UIColor::clearColor());
}

void ABPersonViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    refresh();
}

void ABPersonViewController::refresh() {
    rebuildRows();
    if (nameLabel_) {
        // The name is read from the record, so names typed in the editor show here only after
        // applyTo.
        const std::string name = ABRecordCopyCompositeName(person_);
        nameLabel_->setText(name.empty() ? localizedSystemString("No Name") : name);
        // The editor shows the names in their fields instead.
        if (draft_ && tableView()->tableHeaderView() == nameLabel_) tableView()->setTableHeaderView(nullptr);
        // The label comes back as header only when no header is set; a header set elsewhere is
        // left in place.
        if (!draft_ && !tableView()->tableHeaderView()) tableView()->setTableHeaderView(nameLabel_);
    }
    tableView()->reloadData();
}

void ABPersonViewController::rebuildRows() {
    sections_.clear();
    if (draft_) {
        rebuildEditingRows();
        return;
    }
    // Each non-empty list gets its own section with one row per entry; an entry with no label
    // shows the property's name instead.
    for (ABPropertyID p : kListProperties) {
        const ABMultiValueRef values = ABRecordCopyMultiValue(person_, p);
        const long count = values ? ABMultiValueGetCount(values) : 0;
        if (count == 0) continue;
        std::vector<Row> rows;
        for (long i = 0; i < count; ++i) {
            const auto label = ABMultiValueCopyLabelAtIndex(values, i);
            const Value v = ABMultiValueCopyValueAtIndex(values, i);
            rows.push_back({RowKind::Value, p, ABMultiValueGetIdentifierAtIndex(values, i),
                            label ? ABAddressBookCopyLocalizedLabel(*label) : ABPersonCopyLocalizedPropertyName(p),
                            personValueText(v), v});
        }
        sections_.push_back(std::move(rows));
    }
    // The note gets a last section of its own whenever it is set.
    const Value note = ABRecordCopyValue(person_, kABPersonNoteProperty);
    if (!note.isNull())
        sections_.push_back({{RowKind::Value, kABPersonNoteProperty, kABMultiValueInvalidIdentifier,
                              ABPersonCopyLocalizedPropertyName(kABPersonNoteProperty), personValueText(note), note}});
}

void ABPersonViewController::rebuildEditingRows() {
    // Sections are built in this order: names, one per editable list (entries, then an Add row, so
    // even an empty list has a section), the other single values, and the note: ten in all.
    auto fields = [&](const std::vector<ABPropertyID>& properties) {
        std::vector<Row> rows;
        for (ABPropertyID p : properties) rows.push_back({RowKind::Field, p});
        sections_.push_back(std::move(rows));
    };
    fields(editableNameProperties());
    for (const ABEditableList& list : editableLists()) {
        std::vector<Row> rows;
        if (const ABMultiValueRef values = draft_->multiValue(list.property))
            for (const auto& e : values->entries()) rows.push_back({RowKind::Entry, list.property, e.identifier});
        rows.push_back({RowKind::Add, list.property, kABMultiValueInvalidIdentifier, localizedSystemString(list.addTitle)});
        sections_.push_back(std::move(rows));
    }
    fields(editableMoreProperties());
    fields({kABPersonNoteProperty});
}

const ABPersonViewController::Row* ABPersonViewController::rowAt(const NSIndexPath& path) const {
    // A path outside the current sections gives null, which callers treat as no row.
    if (path.section() < 0 || path.section() >= static_cast<int>(sections_.size())) return nullptr;
    const auto& rows = sections_[static_cast<std::size_t>(path.section())];
    if (path.row() < 0 || path.row() >= static_cast<int>(rows.size())) return nullptr;
    return &rows[static_cast<std::size_t>(path.row())];
}

int ABPersonViewController::numberOfRowsInSection(UITableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].size());
}

UITableViewCellPtr ABPersonViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    const Row* row = rowAt(path);
    // Field and entry cells are made new on every call instead of being reused, so each holds only
    // its own row's handlers.
    if (row && row->kind == RowKind::Field) return fieldCell(*row);
    if (row && row->kind == RowKind::Entry) return entryCell(*row);
    if (row && row->kind == RowKind::Add) {
        auto cell = table.dequeueReusableCellWithIdentifier("ABAddCell");
        if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "ABAddCell");
        cell->textLabel()->setText(row->label);
        cell->textLabel()->setFont(UIFont::boldSystemFontOfSize(15));
        cell->textLabel()->setTextColor(UIColor(0.318, 0.4, 0.569, 1));
        return cell;
    }
    // Value rows, and any path with no row, use the two-column value cell, whose text may wrap
    // over several lines.
    auto cell = table.dequeueReusableCellWithIdentifier("ABValueCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, "ABValueCell");
    cell->textLabel()->setText(row ? row->label : std::string());
    cell->detailTextLabel()->setText(row ? row->value : std::string());
    cell->detailTextLabel()->setNumberOfLines(0);
    cell->setSelectionStyle(UITableViewCellSelectionStyle::Blue);
    return cell;
}

std::optional<double> ABPersonViewController::heightForRowAtIndexPath(UITableView&, const NSIndexPath& path) {
    const Row* row = rowAt(path);
    // Only entry rows have a height of their own; an address, with five parts, gets 191.
    if (!row || row->kind != RowKind::Entry) return std::nullopt;
    const ABEditableList* list = editableList(row->property);
    return ABEntryCell::heightFor(list ? list->parts.size() : 1);
}

void ABPersonViewController::watchField(UITextField& field, std::function<void(const std::string&)> typed) {
    // Each change sends the field's whole text, so the draft follows every keystroke.
    field.addTarget(UIControlEventEditingChanged, [typed = std::move(typed)](UIControl& control, UIEvent*) {
        typed(static_cast<UITextField&>(control).text());
    });
    // Done ends typing without moving to another field.
    field.addTarget(UIControlEventEditingDidEndOnExit,
                    [](UIControl& control, UIEvent*) { static_cast<UITextField&>(control).resignFirstResponder(); });
}

UITableViewCellPtr ABPersonViewController::fieldCell(const Row& row) {
    auto cell = std::make_shared<ABFieldCell>();
    UITextField& field = cell->field();
    const std::string name = ABPersonCopyLocalizedPropertyName(row.property);
    field.setPlaceholder(name);
    field.setAccessibilityLabel(name);
    field.setKeyboardType(keyboardTypeFor(row.property));
    field.setText(fieldText(draft_->value(row.property)));
    // A weak reference lets the screen go away while its cells still hold this handler.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    const ABPropertyID property = row.property;
    watchField(field, [weak, property](const std::string& text) {
        if (auto self = std::static_pointer_cast<ABPersonViewController>(weak.lock())) self->typedValue(property, text);
    });
    return cell;
}

UITableViewCellPtr ABPersonViewController::entryCell(const Row& row) {
    const ABEditableList* list = editableList(row.property);
    const ABMultiValueRef values = draft_->multiValue(row.property);
    // The entry is looked up by identifier in the draft, the same list the rows were built from.
    const long index = ABMultiValueGetIndexForIdentifier(values, row.identifier);
    const Value value = ABMultiValueCopyValueAtIndex(values, index);
    const auto label = ABMultiValueCopyLabelAtIndex(values, index);
    auto cell = std::make_shared<ABEntryCell>(list ? list->parts.size() : 1);
    const std::string property = ABPersonCopyLocalizedPropertyName(row.property);
    cell->labelButton().setTitle(label ? ABAddressBookCopyLocalizedLabel(*label) : property, UIControlStateNormal);
    cell->removeButton().setAccessibilityLabel(localizedSystemString("Delete") + " " + property);

    std::weak_ptr<UIViewController> weakScreen = weak_from_this();
    auto self = [weakScreen] { return std::static_pointer_cast<ABPersonViewController>(weakScreen.lock()); };
    const ABPropertyID p = row.property;
    const ABMultiValueIdentifier id = row.identifier;
    // Handlers capture the property and identifier, not the row's position, so they reach the same
    // entry after the rows are rebuilt.
    cell->labelButton().addTarget(UIControlEventTouchUpInside, [self, p, id](UIControl&, UIEvent*) {
        if (auto screen = self()) screen->chooseLabel(p, id);
    });
    cell->removeButton().addTarget(UIControlEventTouchUpInside, [self, p, id](UIControl&, UIEvent*) {
        if (auto screen = self()) screen->removeEntry(p, id);
    });
    for (std::size_t part = 0; part < cell->fields().size(); ++part) {
        UITextField& field = *cell->fields()[part];
        const bool whole = !list || list->parts.empty();
        const std::string name = whole ? property : partPlaceholder(list->parts[part]);
        field.setPlaceholder(name);
        field.setAccessibilityLabel(name);
        field.setKeyboardType(keyboardTypeFor(p));
        // A one-field list edits the whole value. A dictionary list fills each field from its key,
        // and parts that are not text show empty.
        if (whole) {
            field.setText(fieldText(value));
        } else if (value.isDictionary()) {
            const Value& v = value.dictionary().get(list->parts[part]);
            field.setText(v.isString() ? v.string() : std::string());
        }
        watchField(field, [self, p, id, part](const std::string& text) {
            if (auto screen = self()) screen->typedEntry(p, id, part, text);
        });
    }
    return cell;
}

void ABPersonViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    const Row* found = rowAt(path);
    if (!found) return;
    // The row is copied because addEntry and the handlers it leads to refresh, which rebuilds
    // sections_ under the pointer.
    const Row row = *found;
    if (row.kind == RowKind::Add) {
        addEntry(row.property);
        return;
    }
    // Field and entry rows give the keys to their first field.
    if (row.kind != RowKind::Value) {
        focusFirstField(path);
        return;
    }
    // With no delegate, or when the delegate agrees, the value's default action runs.
    if (delegate_ &&
        !delegate_->personViewControllerShouldPerformDefaultActionForPerson(*this, person_, row.property, row.identifier))
        return;
    performDefaultAction(row.property, row.raw);
}

void ABPersonViewController::focusFirstField(const NSIndexPath& path) {
    auto cell = tableView()->cellForRowAtIndexPath(path);
    // Only cells of the two editor kinds take focus; any other cell leaves the keys where they
    // are.
    if (auto* entry = dynamic_cast<ABEntryCell*>(cell.get())) entry->fields().front()->becomeFirstResponder();
    else if (auto* field = dynamic_cast<ABFieldCell*>(cell.get())) field->field().becomeFirstResponder();
}

void ABPersonViewController::typedValue(ABPropertyID property, const std::string& text) {
    if (!draft_) return;
    // A date that does not read as one yet keeps the one before.
    if (auto value = fieldValue(ABPersonGetTypeOfProperty(property), text)) draft_->setValue(property, std::move(*value));
    edited(false);
}

void ABPersonViewController::typedEntry(ABPropertyID property, ABMultiValueIdentifier identifier, std::size_t part,
                                        const std::string& text) {
    const ABEditableList* list = editableList(property);
    if (!draft_ || !list) return;
    std::optional<Value> value;
    if (list->parts.empty()) {
        value = fieldValue(ABPersonGetTypeOfProperty(property), text);
        // A cleared field keeps its entry (blank) until it is removed or the edit ends.
        if (value && value->isNull()) value = Value(std::string());
    } else {
        const ABMultiValueRef values = draft_->multiValue(property);
        // Starting from the entry's current dictionary keeps the other parts as they are.
        const Value before = ABMultiValueCopyValueAtIndex(values, ABMultiValueGetIndexForIdentifier(values, identifier));
        Dictionary parts = before.isDictionary() ? before.dictionary() : Dictionary{};
        // A cleared part is removed from the dictionary, so an address whose fields are all
        // cleared becomes blank and is left out when the draft is applied.
        if (text.empty()) parts.remove(list->parts.at(part));
        else parts.set(list->parts.at(part), text);
        value = Value(std::move(parts));
    }
    if (value) draft_->setValueOf(property, identifier, std::move(*value));
    edited(false);
}

void ABPersonViewController::addEntry(ABPropertyID property) {
    const ABEditableList* list = editableList(property);
    if (!draft_ || !list) return;
    endTyping();
    // The new entry gets the list's empty value and the first label not yet in use.
    const auto identifier =
        draft_->addValue(property, newEntryValue(property), newEntryLabel(*list, draft_->multiValue(property)));
    if (!identifier) return;
    // edited(true) rebuilds sections_, so the loop below finds the new row.
    edited(true);
    // The new entry takes the keys at once.
    for (std::size_t s = 0; s < sections_.size(); ++s)
        for (std::size_t r = 0; r < sections_[s].size(); ++r)
            if (sections_[s][r].kind == RowKind::Entry && sections_[s][r].property == property &&
                sections_[s][r].identifier == *identifier) {
                const NSIndexPath path = NSIndexPath::indexPathForRow(static_cast<int>(r), static_cast<int>(s));
                tableView()->scrollToRowAtIndexPath(path, UITableViewScrollPosition::None, false);
                // Laying out after the scroll creates the row's cell before it is focused.
                tableView()->layoutIfNeeded();
                focusFirstField(path);
            }
}

void ABPersonViewController::removeEntry(ABPropertyID property, ABMultiValueIdentifier identifier) {
    if (!draft_) return;
    endTyping();
    // Rows are rebuilt only when the removal found the entry.
    if (draft_->removeValue(property, identifier)) edited(true);
}

void ABPersonViewController::chooseLabel(ABPropertyID property, ABMultiValueIdentifier identifier) {
    const ABEditableList* list = editableList(property);
    UINavigationController* navigation = navigationController();
    if (!draft_ || !list || !navigation) return;
    endTyping();
    const ABMultiValueRef values = draft_->multiValue(property);
    std::vector<std::string> labels(list->labels.begin(), list->labels.end());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The picker gets the offered labels and the entry's current label. Its callback goes through
    // a weak reference and checks draft_, since editing may have ended while the picker was shown.
    auto picker = std::make_shared<ABLabelPickerViewController>(
        std::move(labels), ABMultiValueCopyLabelAtIndex(values, ABMultiValueGetIndexForIdentifier(values, identifier)),
        [weak, property, identifier](const std::string& label) {
            auto self = std::static_pointer_cast<ABPersonViewController>(weak.lock());
            if (self && self->draft_ && self->draft_->setLabelOf(property, identifier, label)) self->edited(true);
        });
    navigation->pushViewController(picker, true);
}

void ABPersonViewController::edited(bool rowsChanged) {
    // Typing leaves the rows as they are, so the field keeps its keys.
    if (rowsChanged && isViewLoaded()) refresh();
    // draftChanged follows every edit, whether typed or one that changes rows.
    draftChanged();
}

void ABPersonViewController::performDefaultAction(ABPropertyID property, const Value& value) {
    // Only text values have an action: numbers are dialed in dialable form, emails open a mail
    // link and URLs open as written. Addresses and the note do nothing.
    if (!value.isString()) return;
    if (property == kABPersonPhoneProperty) openLinkOrTell("tel:" + dialable(value.string()));
    else if (property == kABPersonEmailProperty) openLinkOrTell("mailto:" + value.string());
    else if (property == kABPersonURLProperty) openLinkOrTell(value.string());
}

}  // namespace pv
