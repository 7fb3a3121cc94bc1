/*
 * Builds the rows of the three detail screens the call log opens and ties their call rows to the
 * phone-call delegate. Each screen turns its data into ScreenSections and passes them to
 * setSections. The buddy and unknown-person screens keep their data and rebuild every section
 * whenever a setter changes it. A tap dials through dial, using the own account stored under the
 * given user-defaults key.
 */
#include "screens/detail_screens.h"

#include "account/account_keys.h"
#include "addressbook/ab_contact.h"
#include "platform/services/user_defaults.h"
#include "screens/app_shell.h"

namespace pv {

namespace {

// None when no account is stored under the key.
std::optional<std::string> ownAccount(const char* key) { return UserDefaults::standard().stringForKey(key); }

void dial(const PhoneCallDelegateHolder& screen, const std::string& number, const char* accountKey) {
    // A screen without a delegate ignores the tap.
    if (PhoneCallDelegate* calls = screen.phoneCallDelegate()) calls->dialup(number, true, ownAccount(accountKey));
}

// Numbers become their integer text, and any other value becomes empty.
std::string text(const Value& v) { return v.isString() ? v.string() : v.isNumber() ? std::to_string(v.toInt64()) : ""; }

}  // namespace

ScreenSection callLinesSection(const std::vector<std::string>& lines) {
    ScreenSection section{"通话记录", {}};
    // Log rows only show text; they have no detail and no action.
    for (const auto& line : lines) section.rows.push_back({line, "", nullptr});
    return section;
}

SSPersonViewController::SSPersonViewController(ABRecordRef person, std::vector<CommunityBuddy> communityBuddyData,
                                               std::vector<std::string> detailCallRecordList)
    : RowListViewController(UITableViewStyle::Grouped),
      person_(std::move(person)),
      buddies_(std::move(communityBuddyData)),
      lines_(std::move(detailCallRecordList)) {
    std::vector<ScreenSection> sections;
    if (person_) {
        const auto contact = ABContact::contactWithRecord(person_);
        // The contact name stands in when the full name is empty.
        setTitle(contact->fullName().empty() ? contact->contactName() : contact->fullName());
        ScreenSection numbers;
        for (const Value& entry : contact->phoneDictionaries()) {
            const std::string number = text(entry["value"]);
            // The number is captured by value, so each row dials its own number after the loop has
            // moved on.
            numbers.rows.push_back({text(entry["label"]), number, [this, number] { dial(*this, number, account::kAddrAccount); }});
        }
        // The untitled numbers section is added even when the contact has no numbers.
        sections.push_back(std::move(numbers));
    }
    ScreenSection free{"免费电话", {}};
    for (const auto& buddy : buddies_) {
        const std::string line = buddy.linenumber.value_or("");
        free.rows.push_back({"免费电话 " + buddy.showName(), line, [this, line] { dial(*this, line, account::kAddrAccount); }});
    }
    // The free-call section appears only when there is at least one buddy.
    if (!free.rows.empty()) sections.push_back(std::move(free));
    sections.push_back(callLinesSection(lines_));
    setSections(std::move(sections));
}

BuddyDetailViewController::BuddyDetailViewController(WBFriend wbFriend, std::vector<std::string> detailCallRecordList)
    : RowListViewController(UITableViewStyle::Grouped),
      friend_(std::move(wbFriend)),
      lines_(std::move(detailCallRecordList)) {
    setTitle("简介");
    rebuild();
}

void BuddyDetailViewController::setIsAllowMakeCall(bool allow) {
    allowMakeCall_ = allow;
    rebuild();
}

void BuddyDetailViewController::rebuild() {
    ScreenSection person;
    if (friend_.personInfo) {
        person.rows.push_back({text(friend_.personInfo->screenName), text(friend_.personInfo->description), nullptr});
        if (const std::string location = text(friend_.personInfo->location); !location.empty())
            person.rows.push_back({"所在地", location, nullptr});
    }
    const std::string line = text(friend_.lineNumber);
    // A "sina" friend is called from the community account; any other type uses the address-book
    // account.
    const char* key = text(friend_.weiboType) == "sina" ? account::kCommunityAccount : account::kAddrAccount;
    std::function<void()> call;
    // Without permission or without a line, the row still shows the line but has no action.
    if (allowMakeCall_ && !line.empty()) call = [this, line, key] { dial(*this, line, key); };
    person.rows.push_back({"免费电话", line, call});
    // All rows are rebuilt, so a change made through setIsAllowMakeCall leaves no stale action.
    setSections({person, callLinesSection(lines_)});
}

SSUnknownPersonViewController::SSUnknownPersonViewController(UITableViewStyle style,
                                                             std::vector<std::string> detailCallRecordList)
    : RowListViewController(style), lines_(std::move(detailCallRecordList)) {
    setTitle("简介");
    rebuild();
}

void SSUnknownPersonViewController::setPersonName(std::string name) {
    personName_ = std::move(name);
    rebuild();
}

void SSUnknownPersonViewController::setLineNumber(std::string number) {
    lineNumber_ = std::move(number);
    rebuild();
}

std::string SSUnknownPersonViewController::numberToDial() const {
    // Name "5551234" with line "5551234" dials "5551234". Name "Ann" with the same line dials
    // "1081" followed by the line.
    return personName_ == lineNumber_ ? lineNumber_ : "1081" + lineNumber_;
}

void SSUnknownPersonViewController::rebuild() {
    const std::string number = numberToDial();
    // The number is fixed at rebuild time, and each setter calls rebuild again, so the action
    // follows the latest name and line.
    ScreenSection person{std::nullopt, {{personName_, lineNumber_, [this, number] { dial(*this, number, account::kAddrAccount); }}}};
    setSections({person, callLinesSection(lines_)});
}

}  // namespace pv
