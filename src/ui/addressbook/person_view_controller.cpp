#include "ui/addressbook/person_view_controller.h"

#include "ui/addressbook/localized_label.h"
#include "core/log.h"
#include "ui/services/application.h"
#include "platform/services/bundle.h"

namespace pv {

namespace {

constexpr ABPropertyID kNameProperties[] = {kABPersonFirstNameProperty, kABPersonLastNameProperty,
                                            kABPersonOrganizationProperty};
constexpr ABPropertyID kListProperties[] = {kABPersonPhoneProperty, kABPersonEmailProperty, kABPersonURLProperty,
                                            kABPersonAddressProperty};

std::string dictText(const Dictionary& d, const char* key) {
    const Value& v = d.get(key);
    return v.isString() ? v.string() : std::string();
}

void appendWithSeparator(std::string& out, const std::string& part, const char* separator) {
    if (part.empty()) return;
    if (!out.empty()) out += separator;
    out += part;
}

// The number as the dialer takes it.
std::string dialable(const std::string& number) {
    std::string out;
    for (char c : number)
        if ((c >= '0' && c <= '9') || c == '+' || c == '*' || c == '#' || c == ',') out += c;
    return out;
}

}  // namespace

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
    draft_.reset();
    if (isEditing()) draft_ = PersonDraft::of(person_);
    if (isViewLoaded()) refresh();
}

ABAddressBookRef ABPersonViewController::addressBook() {
    if (!book_ && person_) book_ = person_->addressBook();
    if (!book_) {
        Error error;
        book_ = ABAddressBookCreate(&error);
        if (!book_) log::error("address book unavailable: " + error.localizedDescription());
    }
    return book_;
}

void ABPersonViewController::setAllowsEditing(bool allows) {
    allowsEditing_ = allows;
    navigationItem().setRightBarButtonItem(allows ? editButtonItem() : nullptr);
}

void ABPersonViewController::setEditing(bool editing, bool animated) {
    if (editing && !draft_) {
        draft_ = PersonDraft::of(person_);
    } else if (!editing && draft_) {
        Error error;
        if (person_ && !draft_->applyTo(person_, &error)) log::error("person not changed: " + error.localizedDescription());
        draft_.reset();
    }
    UITableViewController::setEditing(editing, animated);
    if (isViewLoaded()) refresh();
}

bool ABPersonViewController::editValue(ABPropertyID property, Value value) {
    if (!draft_ || (ABPersonGetTypeOfProperty(property) & kABMultiValueMask)) return false;
    draft_->setValue(property, std::move(value));
    edited();
    return true;
}

bool ABPersonViewController::addValue(ABPropertyID property, Value value, std::optional<std::string> label) {
    if (!draft_ || !draft_->addValue(property, std::move(value), std::move(label))) return false;
    edited();
    return true;
}

bool ABPersonViewController::removeValue(ABPropertyID property, long index) {
    if (!draft_ || !draft_->removeValue(property, index)) return false;
    edited();
    return true;
}

void ABPersonViewController::edited() {
    if (isViewLoaded()) refresh();
    draftChanged();
}

void ABPersonViewController::viewDidLoad() {
    nameLabel_ = std::make_shared<UILabel>(CGRect(0, 0, view()->bounds().width(), 60));
    nameLabel_->setStringTag("personName");
    nameLabel_->setFont(UIFont::boldSystemFontOfSize(18));
    nameLabel_->setBackgroundColor(UIColor::clearColor());
    tableView()->setTableHeaderView(nameLabel_);
}

void ABPersonViewController::viewWillAppear(bool animated) {
    UITableViewController::viewWillAppear(animated);
    refresh();
}

void ABPersonViewController::refresh() {
    rebuildRows();
    if (nameLabel_) {
        const std::string name = ABRecordCopyCompositeName(person_);
        nameLabel_->setText(name.empty() ? NSBundle::mainBundle().localizedStringForKey("No Name") : name);
    }
    tableView()->reloadData();
}

void ABPersonViewController::rebuildRows() {
    sections_.clear();
    auto single = [&](ABPropertyID p) { return draft_ ? draft_->value(p) : ABRecordCopyValue(person_, p); };
    auto list = [&](ABPropertyID p) { return draft_ ? draft_->multiValue(p) : ABRecordCopyMultiValue(person_, p); };
    if (draft_) {
        std::vector<Row> names;
        for (ABPropertyID p : kNameProperties) {
            const Value v = single(p);
            names.push_back({p, kABMultiValueInvalidIdentifier, ABPersonCopyLocalizedPropertyName(p), personValueText(v), v});
        }
        sections_.push_back(std::move(names));
    }
    for (ABPropertyID p : kListProperties) {
        const ABMultiValueRef values = list(p);
        const long count = values ? ABMultiValueGetCount(values) : 0;
        if (count == 0) continue;
        std::vector<Row> rows;
        for (long i = 0; i < count; ++i) {
            const auto label = ABMultiValueCopyLabelAtIndex(values, i);
            const Value v = ABMultiValueCopyValueAtIndex(values, i);
            rows.push_back({p, ABMultiValueGetIdentifierAtIndex(values, i),
                            label ? ABAddressBookCopyLocalizedLabel(*label) : ABPersonCopyLocalizedPropertyName(p),
                            personValueText(v), v});
        }
        sections_.push_back(std::move(rows));
    }
    const Value note = single(kABPersonNoteProperty);
    if (draft_ || !note.isNull())
        sections_.push_back({{kABPersonNoteProperty, kABMultiValueInvalidIdentifier,
                              ABPersonCopyLocalizedPropertyName(kABPersonNoteProperty), personValueText(note), note}});
}

int ABPersonViewController::numberOfRowsInSection(UITableView&, int section) {
    if (section < 0 || section >= static_cast<int>(sections_.size())) return 0;
    return static_cast<int>(sections_[static_cast<std::size_t>(section)].size());
}

UITableViewCellPtr ABPersonViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = table.dequeueReusableCellWithIdentifier("ABValueCell");
    if (!cell) cell = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, "ABValueCell");
    const Row& row = sections_.at(static_cast<std::size_t>(path.section())).at(static_cast<std::size_t>(path.row()));
    cell->textLabel()->setText(row.label);
    cell->detailTextLabel()->setText(row.value);
    cell->detailTextLabel()->setNumberOfLines(0);
    cell->setSelectionStyle(draft_ ? UITableViewCellSelectionStyle::None : UITableViewCellSelectionStyle::Blue);
    return cell;
}

void ABPersonViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    if (draft_) return;
    const Row row = sections_.at(static_cast<std::size_t>(path.section())).at(static_cast<std::size_t>(path.row()));
    if (delegate_ &&
        !delegate_->personViewControllerShouldPerformDefaultActionForPerson(*this, person_, row.property, row.identifier))
        return;
    performDefaultAction(row.property, row.raw);
}

void ABPersonViewController::performDefaultAction(ABPropertyID property, const Value& value) {
    if (!value.isString()) return;
    UIApplication& app = UIApplication::sharedApplication();
    if (property == kABPersonPhoneProperty) app.openURL("tel:" + dialable(value.string()));
    else if (property == kABPersonEmailProperty) app.openURL("mailto:" + value.string());
    else if (property == kABPersonURLProperty) app.openURL(value.string());
}

}  // namespace pv
