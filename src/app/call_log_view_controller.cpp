/*
 * Shows the call log as a table read from the app database, and pulls missed calls from the
 * account server each time the screen appears. Fetched missed calls are parsed into log rows and
 * stored in one batch. The table is then reloaded, and only after that are their ids sent back for
 * removal; a successful removal clears the app icon badge. Tapping a row redials with an account
 * chosen from the row's type. The accessory button opens a detail screen chosen by whether the
 * caller is a known friend, a contact or the assistant, and the clear button asks for confirmation
 * before wiping the log.
 */
#include "app/call_log_view_controller.h"

#include <cstdio>

#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "account/wb_missed_call.h"
#include "addressbook/ab_contact.h"
#include "screens/builtin_assistant.h"
#include "app/call_log_table_cell.h"
#include "db/gateway_number.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/date_helper.h"
#include "foundation/extensions/date_utilities.h"
#include "foundation/extensions/string_additions.h"
#include "json/string_json_parsing.h"
#include "platform/addressbook/address_book.h"
#include "core/log.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/screen.h"
#include "screens/app_shell.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "screens/ss_unknown_person_view_controller.h"

namespace pv {

namespace {

std::optional<std::string> setting(const char* key) { return UserDefaults::standard().stringForKey(key); }

// A reply field as text: a text as it is, a number as its digits; none for
// anything else or an empty text.
std::optional<std::string> textOf(const Value& v) {
    if (v.isString()) return v.string().empty() ? std::nullopt : std::optional<std::string>(v.string());
    if (v.isNumber()) return std::to_string(v.toInt64());
    return std::nullopt;
}

// Gives the text for the detail screen's first line; an unlisted type value gives an empty string.
const char* kindText(int type) {
    switch (type) {
        case CallLog::kTypeMissed: return "未接电话";
        case CallLog::kTypeIncoming: return "呼入电话";
        case CallLog::kTypeOutgoing: return "拨出电话";
        case CallLog::kTypeNone: return "未知";
        default: return "";
    }
}

}  // namespace

// A start on a different calendar day shows the date only. On the same day, a minute count of zero
// or less shows seconds, for example 40 seconds gives "40 秒前". From 1 to 59 minutes it gives for
// example "12 分钟前", and an hour or more shows the clock time of the start.
std::string callLogTimeText(Date start, Date now) {
    char buffer[64];
    if (!isEqualToDateIgnoringTime(start, now)) return stringFromDate(start, "yyyy-MM-dd");
    const int minutes = minutesBeforeDate(start, now);
    if (minutes <= 0) {
        std::snprintf(buffer, sizeof buffer, "%d 秒前", static_cast<int>(secondsBeforeDate(start, now)));
        return buffer;
    }
    if (minutes < 60) {
        std::snprintf(buffer, sizeof buffer, "%d 分钟前", minutes);
        return buffer;
    }
    return stringFromDate(start, "hh:mm:ss");
}

// Up to and including 60 seconds is plain seconds (60 gives "60秒"). Below an hour is zero-padded
// minutes and seconds (61 gives "01分01秒"). From 3600 on, hours come first (3725 gives
// "1小时02分05秒").
std::string callLogDurationText(long d) {
    char buffer[64];
    if (d <= 60)
        std::snprintf(buffer, sizeof buffer, "%ld秒", d);
    else if (d < 3600)
        std::snprintf(buffer, sizeof buffer, "%02d分%02d秒", static_cast<int>(d / 60), static_cast<int>(d % 60));
    else
        std::snprintf(buffer, sizeof buffer, "%d小时%02d分%02d秒", static_cast<int>(d / 3600),
                      static_cast<int>(d % 3600 / 60), static_cast<int>(d % 60));
    return buffer;
}

// mgr_ is built from the shell's database, or from null when there is no shell.
CallLogViewController::CallLogViewController()
    : UIViewController("CallLogViewController"),
      mgr_(appShell() ? appShell()->appDb() : nullptr) {
    setTitle("通话记录");
    tabBarItem().image = UIImage::imageNamed("toolbar_history.png");
}

void CallLogViewController::loadView() {
    callLogTableView_ = std::make_shared<UITableView>(UIScreen::mainScreen().applicationFrame());
    callLogTableView_->setAutoresizingMask(UIViewAutoresizingFlexibleWidth | UIViewAutoresizingFlexibleHeight);
    callLogTableView_->setDataSource(this);
    callLogTableView_->setDelegate(this);
    setView(callLogTableView_);
    setOutlet("callLogTableView", callLogTableView_);
}

void CallLogViewController::viewDidLoad() {
    navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle("清空", UIBarButtonItemStyle::Plain, [this](UIBarButtonItem&) { clearLogAction(); }));
}

// Every appearance rereads the stored log and asks the server for new missed calls.
void CallLogViewController::viewDidAppear(bool) {
    refreshLog();
    getMissedCallList();
}

UITableViewCellPtr CallLogViewController::cellForRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    auto cell = std::dynamic_pointer_cast<CallLogTableCell>(table.dequeueReusableCellWithIdentifier(CallLogTableCell::kIdentifier));
    if (!cell) cell = std::make_shared<CallLogTableCell>();
    cell->setAccessoryType(UITableViewCellAccessoryType::DetailDisclosureButton);
    // A row outside the list gets a cell with only the accessory set.
    if (path.row() < 0 || path.row() >= static_cast<int>(callLogList_.size())) return cell;
    const CallLog& row = callLogList_[path.row()];

    const char* image = nullptr;
    switch (row.type) {
        case CallLog::kTypeOutgoing: image = "ic_call_log_list_outgoing_call.png"; break;
        case CallLog::kTypeIncoming: image = "ic_call_log_list_incoming_call.png"; break;
        case CallLog::kTypeMissed: image = "ic_call_log_list_missed_call.png"; break;
        default: break;
    }
    cell->callType().setImage(image ? UIImage::imageNamed(image) : nullptr);
    const bool missed = row.type == CallLog::kTypeMissed;
    cell->displayName().setTextColor(missed ? UIColor::redColor() : UIColor::blackColor());
    cell->startDate().setTextColor(missed ? UIColor::redColor() : UIColor::grayColor());

    cell->displayName().setText(row.displayName());
    // A merged row of 3 calls shows "(3)"; a single call shows nothing.
    cell->countNum().setText(row.countNum > 1 ? "(" + std::to_string(row.countNum) + ")" : "");
    cell->startDate().setText(row.startDate ? callLogTimeText(*row.startDate, dateNow()) : "");
    // Only the "sina" type gets its own logo. Every other type, including none, gets the address
    // book logo.
    cell->fromFlag().setImage(UIImage::imageNamed(row.wType == "sina" ? "logo_sina_16x16.png" : "addr_logo.png"));
    cell->fromFlag().setContentMode(UIViewContentMode::ScaleAspectFill);
    return cell;
}

void CallLogViewController::didSelectRowAtIndexPath(UITableView& table, const NSIndexPath& path) {
    table.deselectRowAtIndexPath(path, true);
    if (path.row() < 0 || path.row() >= static_cast<int>(callLogList_.size())) return;
    const CallLog& row = callLogList_[path.row()];
    PhoneCallDelegate* calls = phoneCallDelegate();
    if (!row.phoneNumber || !calls) return;
    std::string number = *row.phoneNumber;
    std::optional<std::string> meta;
    // The account setting follows the row's type: "sina" rows use kCommunityAccount, "addr" rows
    // and the assistant number use kAddrAccount, and any other row dials with none. An "addr" row
    // with abUid -1 is dialled through callBackNumber, using its display name.
    if (row.wType == "sina") {
        meta = setting(account::kCommunityAccount);
    } else if (row.wType == "addr") {
        meta = setting(account::kAddrAccount);
        if (row.abUid == -1) number = callBackNumber(number, row.displayName());
    } else if (number == kAssistantNumber) {
        meta = setting(account::kAddrAccount);
    }
    calls->dialup(number, true, meta);
}

// The first line is the kind and the day. It is followed by one line per child call stored under
// row.pk, giving that call's time and duration, for example "10:05:00    02分30秒" for 150 seconds.
std::vector<std::string> CallLogViewController::detailLines(const CallLog& row) {
    std::vector<std::string> lines;
    lines.push_back(std::string(kindText(row.type)) + "    " +
                    (row.startDate ? stringFromDate(*row.startDate, "yyyy-MM-dd") : std::string()));
    for (const CallLog& call : mgr_.queryCallLogDetailListByParentPk(row.pk))
        lines.push_back((call.startDate ? stringFromDate(*call.startDate, "hh:mm:ss") : std::string()) + "    " +
                        callLogDurationText(call.duration));
    return lines;
}

void CallLogViewController::accessoryButtonTappedForRowWithIndexPath(UITableView&, const NSIndexPath& path) {
    if (path.row() < 0 || path.row() >= static_cast<int>(callLogList_.size())) return;
    const CallLog row = callLogList_[path.row()];
    const std::vector<std::string> lines = detailLines(row);
    const std::string number = row.phoneNumber.value_or("");
    const bool assistant = number == kAssistantNumber;

    // The assistant number skips the buddy lookup; other rows look up a stored buddy by the row's
    // type and user id.
    std::optional<CommunityBuddy> buddy;
    if (!assistant) buddy = WeiboBuddyMgr(mgr_.appDb()).queryWeiboBuddy(row.wType, row.wUid);
    ABRecordRef person;
    if (row.abUid != -1 && row.wType == "addr")
        if (ABAddressBookRef book = ABAddressBookCreate(nullptr)) person = ABAddressBookGetPersonWithRecordID(book, row.abUid);

    UIViewControllerPtr screen;
    // A buddy with a linked contact gets the contact screen, and a "sina" buddy without one gets
    // the friend detail screen built from its stored JSON. Any other non-assistant caller gets the
    // unknown-person screen, and the assistant gets its built-in friend.
    if (buddy && person) {
        // The friend is named by the contact's number whose hash is its user id.
        AppShell* shell = appShell();
        for (const Value& phone : ABContact::contactWithRecord(person)->phoneArray().value_or(Array{})) {
            if (!phone.isString() || !shell) continue;
            const std::string normalized = shell->normalizePhoneNumber(phone.string());
            // With no matching number, the buddy's name is left unchanged.
            if (md5HexDigestBase64(normalized) == buddy->wUid) buddy->name = normalized;
        }
        screen = std::make_shared<SSPersonViewController>(person, std::vector<CommunityBuddy>{*buddy}, lines);
    } else if (buddy && buddy->wType == "sina") {
        WBFriend f;
        // Missing or non-dictionary buddy info leaves f default-built, though it still carries
        // kvId and the line number.
        if (buddy->buddyInfo)
            if (auto json = JSONValue(*buddy->buddyInfo); json && json->isDictionary())
                f = WBFriend::friendWithJsonDictionary(json->dictionary());
        f.kvId = buddy->kvId;
        f.lineNumber = buddy->linenumber ? Value(*buddy->linenumber) : Value();
        auto detail = std::make_shared<BuddyDetailViewController>(f, lines);
        detail->setIsAllowMakeCall(true);
        screen = detail;
    } else if (!assistant) {
        auto unknown = std::make_shared<SSUnknownPersonViewController>(UITableViewStyle::Grouped, lines);
        unknown->setPersonName(row.displayName());
        unknown->setLineNumber(number);
        screen = unknown;
    } else {
        auto detail = std::make_shared<BuddyDetailViewController>(builtinAssistantFriend(number), lines);
        detail->setIsAllowMakeCall(true);
        screen = detail;
    }
    if (UINavigationController* navigation = navigationController()) navigation->pushViewController(screen, true);
}

void CallLogViewController::clearLogAction() {
    clearAlert_ = std::make_shared<UIAlertView>("是否确认清空通话记录？", "", this, std::string("取消"),
                                                std::vector<std::string>{"确认"});
    clearAlert_->show();
}

void CallLogViewController::alertViewDidDismissWithButtonIndex(UIAlertView& alert, int index) {
    if (&alert != clearAlert_.get()) return;
    clearAlert_.reset();
    // Only index 1 clears the log; any other index just drops the alert.
    if (index == 1) clearLog();
}

// Clears the database, the in-memory list and the table together, and removes the tab's badge.
void CallLogViewController::clearLog() {
    mgr_.clearCallLog();
    callLogList_.clear();
    if (callLogTableView_) callLogTableView_->reloadData();
    tabBarItem().setBadgeValue(std::nullopt);
}

void CallLogViewController::refreshLog() {
    callLogList_ = mgr_.queryAllCallLogList();
    if (callLogTableView_) callLogTableView_->reloadData();
}

void CallLogViewController::getMissedCallList() {
    // The request holds the controller only weakly, through weak_from_this.
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { missedCallListDidReceive(request, obj); })
        ->missedCallList();
}

void CallLogViewController::missedCallListDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError()) {
        log::writef(log::Level::Error, "missedCallListDidReceive error!!!, errorMessage:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("(null)").c_str());
        return;
    }
    if (!obj.isArray()) {
        log::writef(log::Level::Error, "missedCallListDidReceive data format error.%s", obj.debugDescription().c_str());
        return;
    }
    std::vector<CallLog> rows;
    Array ids;
    for (const Value& element : obj.array()) {
        // Non-dictionary elements are skipped. Every parsed call becomes a missed-call row, but
        // only calls with a non-null callId are acknowledged later.
        if (!element.isDictionary()) continue;
        const WBMissedCall missed = WBMissedCall::missedCallWithJsonDictionary(element.dictionary());
        if (!missed.callId.isNull()) ids.push_back(missed.callId);
        CallLog row;
        row.phoneNumber = textOf(missed.callerLineNumber);
        row.compositeName = textOf(missed.callerScreenName);
        row.type = CallLog::kTypeMissed;
        const auto start = textOf(missed.callStartTime);
        // Without a start time, the row has no date and its time text in the list is blank.
        row.startDate = start ? dateFromString(*start) : std::nullopt;
        row.wType = textOf(missed.callerWeiboType);
        row.wUid = textOf(missed.callerWeiboUid);
        rows.push_back(std::move(row));
    }
    // A reply with no usable calls changes nothing and acknowledges nothing.
    if (rows.empty()) return;
    // Acknowledged calls are gone from the server: only calls safely stored
    // may be; the others come again the next time the tab appears.
    if (!mgr_.batchCreateCallLog(rows)) {
        log::writef(log::Level::Error, "missedCallListDidReceive: %zu missed calls could not be stored; not acknowledged",
                    rows.size());
        return;
    }
    // The stored rows are shown at once, and the removal request is sent only after that.
    refreshLog();
    if (!ids.empty()) removeMissedCallList(ids);
}

// All the ids go as one array Value in a single request.
void CallLogViewController::removeMissedCallList(const Array& callIds) {
    std::weak_ptr<UIViewController> self = weak_from_this();
    ParlavoxApi::create(account::kAddrAccount, self,
                        [this](ParlavoxApi& request, const Value& obj) { removeMissedCallListDidReceive(request, obj); })
        ->removedMissedCall(Value(callIds));
}

// A string reply means success and sets the app icon badge to 0. Errors and any other shape are
// only logged, and the badge is left as it is.
void CallLogViewController::removeMissedCallListDidReceive(ParlavoxApi& request, const Value& obj) {
    if (request.hasError())
        log::writef(log::Level::Error, "removeMissedCallListDidReceive error!!!, errorMessage:%d, errorMessage:%s",
                    request.errorCode(), request.errorMessage().value_or("(null)").c_str());
    else if (obj.isString())
        UIApplication::sharedApplication().setApplicationIconBadgeNumber(0);
    else
        log::writef(log::Level::Error, "removeMissedCallListDidReceive data format error.%s",
                    obj.debugDescription().c_str());
}

}  // namespace pv
