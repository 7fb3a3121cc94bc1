// The call-log tab: row texts, calling back, the detail screens, missed
// calls fetched from the account server, clearing.
#include "addressbook/ab_contacts_helper.h"
#include "screens/builtin_assistant.h"
#include "app/call_log_table_cell.h"
#include "app/call_log_view_controller.h"
#include "app/support/app_fixture.h"
#include "screens/support/dial_recorder.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/date_helper.h"
#include "foundation/extensions/date_utilities.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "screens/ss_unknown_person_view_controller.h"
#include "support/ui/address_book_driver.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"

namespace pv::test {
namespace {

// Dereferences the parsed date without a check; every text passed in uses the "yyyy-MM-dd
// HH:mm:ss" layout.
Date at(const char* text) { return *dateFromString(text); }

// Builds one call-log row. The fixed wUid "uid-1" is the uid the detail test gives its stored
// buddy. abUid -1 and no name give a row with no address-book link and no name.
CallLog row(std::string number, int type, std::optional<std::string> wType, int abUid = -1,
            std::optional<std::string> name = std::nullopt) {
    CallLog c;
    c.phoneNumber = std::move(number);
    c.type = type;
    c.wType = std::move(wType);
    c.wUid = "uid-1";
    c.abUid = abUid;
    c.compositeName = std::move(name);
    // Each row a millisecond after the one made before it: rows made within
    // one tick of the clock would otherwise tie on "newest first".
    static int made = 0;
    // The counter is static, so it keeps growing across every test in the program. Only the order
    // of rows matters, not their exact times.
    c.startDate = Date{dateNow().secondsSince1970 + 0.001 * ++made};
    return c;
}

class CallLogTabTest : public AppFixture {
protected:
    // Every test starts launched, with the community account "sina:1864001" set. The missed-call
    // list is answered with an empty array, so showing the tab fetches nothing unless a test
    // scripts another reply.
    void SetUp() override {
        AppFixture::SetUp();
        signInOutOfReach();
        setSetting("kv_community_account", "sina:1864001");
        ScriptedReply none;
        none.body = "[]";
        account_.answer("/callrecord/missed_call_list", none);
        launch();
    }
    // Returns the root of the first tab's navigation stack, so it still finds the log while a
    // detail screen is pushed above it.
    CallLogViewController& tab() {
        auto* nav = dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[0].get());
        return *dynamic_cast<CallLogViewController*>(nav->viewControllers().front().get());
    }
    UINavigationController& tabNavigation() {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[0].get());
    }
    // Writes straight to the database. The tab sees the rows only after it appears again or is
    // refreshed.
    void store(std::vector<CallLog> rows) { CallLogMgr(app().appDb()).batchCreateCallLog(rows); }
    // Shows the tab and waits for the missed-call exchange to end.
    void showTab() {
        // When the log tab is already selected, it first switches to the dial pad. Selecting the
        // log again then makes it appear anew and send a fresh missed-call request.
        if (tabBar()->selectedIndex() == 0) EXPECT_TRUE(selectTab(window(), "拨号盘"));
        // Counts the earlier requests so the wait below needs a new one, not one left from an
        // earlier showing.
        const auto before = account_.requestsTo("/callrecord/missed_call_list").size();
        EXPECT_TRUE(selectTab(window(), "通话记录"));
        ASSERT_TRUE(waitFor([&] { return account_.requestsTo("/callrecord/missed_call_list").size() > before; }));
        // Lets the reply and the table reload finish before the test reads the cells.
        settle();
    }
    CallLogTableCell& cell(int index) {
        return *std::dynamic_pointer_cast<CallLogTableCell>(cellAt(*tab().callLogTableView(), 0, index));
    }
};

// Under a minute the text counts seconds (30 seconds before 23:00:00 gives "30 秒前"), and under an
// hour it counts minutes. Earlier the same day it shows a clock time: 20:15:30 reads "08:15:30".
// The previous day shows the date, even when only half an hour earlier.
TEST(CallLogTexts, TimesAreRelativeTodayAndDatesBefore) {
    const Date now = at("2026-05-10 23:00:00");
    EXPECT_EQ(callLogTimeText(at("2026-05-10 22:59:30"), now), "30 秒前");
    EXPECT_EQ(callLogTimeText(at("2026-05-10 22:59:01"), now), "59 秒前");
    EXPECT_EQ(callLogTimeText(at("2026-05-10 22:59:00"), now), "1 分钟前");
    EXPECT_EQ(callLogTimeText(at("2026-05-10 22:55:00"), now), "5 分钟前");
    EXPECT_EQ(callLogTimeText(at("2026-05-10 20:15:30"), now), "08:15:30");
    EXPECT_EQ(callLogTimeText(at("2026-05-09 23:30:00"), now), "2026-05-09");
}

// Up to and including 60 the duration is plain seconds. Beyond that it uses two-digit minutes and
// seconds, and from 3600 hours as well: 3725 = 1×3600 + 2×60 + 5, shown as "1小时02分05秒".
TEST(CallLogTexts, DurationsInSecondsMinutesAndHours) {
    EXPECT_EQ(callLogDurationText(0), "0秒");
    EXPECT_EQ(callLogDurationText(60), "60秒");
    EXPECT_EQ(callLogDurationText(61), "01分01秒");
    EXPECT_EQ(callLogDurationText(3599), "59分59秒");
    EXPECT_EQ(callLogDurationText(3600), "1小时00分00秒");
    EXPECT_EQ(callLogDurationText(3725), "1小时02分05秒");
}

// Five stored rows list as two, because the four missed calls from 8001002 merge into one row with
// a count.
TEST_F(CallLogTabTest, RowsShowDirectionNameCountAndAccountKind) {
    store({row("8001002", CallLog::kTypeMissed, "sina", -1, "李四"), row("8001002", CallLog::kTypeMissed, "sina"),
           row("8001002", CallLog::kTypeMissed, "sina"), row("8001002", CallLog::kTypeMissed, "sina"),
           row("13912345678", CallLog::kTypeOutgoing, "addr")});
    showTab();
    ASSERT_EQ(tab().callLogList().size(), 2u);
    // Newest first: the outgoing call, then the four missed calls in one row.
    EXPECT_EQ(visibleText(cell(0).displayName()), "13912345678");
    // A row standing for one call shows no count.
    EXPECT_EQ(cell(0).countNum().text(), "");
    EXPECT_EQ(cell(0).callType().image()->name(), "ic_call_log_list_outgoing_call.png");
    EXPECT_EQ(cell(0).fromFlag().image()->name(), "addr_logo.png");
    EXPECT_EQ(cell(0).displayName().textColor(), UIColor::blackColor());
    // Missed rows are drawn in red in both name and time; the outgoing row stays black.
    EXPECT_EQ(cell(1).countNum().text(), "(4)");
    EXPECT_EQ(cell(1).callType().image()->name(), "ic_call_log_list_missed_call.png");
    EXPECT_EQ(cell(1).fromFlag().image()->name(), "logo_sina_16x16.png");
    EXPECT_EQ(cell(1).displayName().textColor(), UIColor::redColor());
    EXPECT_EQ(cell(1).startDate().textColor(), UIColor::redColor());
}

// Each case names the number the delegate must receive and the meta, the own account the call goes
// out with. A sina row uses the community account set in SetUp. A row with no kind uses the addr
// account, except for 10086, which gets none.
TEST_F(CallLogTabTest, CallingBackPicksTheNumberAndTheOwnAccount) {
    struct Case {
        CallLog log;
        std::string dialled;
        std::optional<std::string> meta;
    };
    // The addr cases differ only in name, abUid or stored number. With a name that is not the
    // number and no address-book link, the longer prefixed number is dialled. When the name is the
    // number itself, abUid is set, or the number is already prefixed, it goes out as stored.
    const std::vector<Case> cases{
        {row("8001002", CallLog::kTypeOutgoing, "sina"), "8001002", "sina:1864001"},
        {row("13912345678", CallLog::kTypeOutgoing, "addr", -1, "王五"), "108113912345678", "addr:13800138000"},
        {row("13912345678", CallLog::kTypeOutgoing, "addr", -1, "13912345678"), "13912345678", "addr:13800138000"},
        {row("13912345678", CallLog::kTypeOutgoing, "addr", 7, "王五"), "13912345678", "addr:13800138000"},
        {row("108113912345678", CallLog::kTypeOutgoing, "addr", -1, "王五"), "108113912345678", "addr:13800138000"},
        {row("8888114", CallLog::kTypeOutgoing, std::nullopt), "8888114", "addr:13800138000"},
        {row("10086", CallLog::kTypeOutgoing, std::nullopt), "10086", std::nullopt},
    };
    showTab();
    DialRecorder recorder;
    tab().setPhoneCallDelegate(&recorder);
    for (const Case& c : cases) {
        // Clears the log so the only row, the one tapped at index 0, belongs to this case.
        CallLogMgr(app().appDb()).clearCallLog();
        store({c.log});
        // Reloads without the tab appearing again, so no missed-call request is made per case.
        tab().refreshLog();
        tapRow(*tab().callLogTableView(), 0, 0);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().number, c.dialled) << *c.log.phoneNumber;
        // Every callback asks for the number to be normalised.
        EXPECT_TRUE(recorder.calls.back().normalize);
        EXPECT_EQ(recorder.calls.back().meta, c.meta) << *c.log.phoneNumber;
    }
    // Hands the delegate back to the app before the recorder goes out of scope.
    tab().setPhoneCallDelegate(&app());
}

TEST_F(CallLogTabTest, InTheWindowASidewaysDragAcrossARowPlacesNoCall) {
    store({row("13912345678", CallLog::kTypeOutgoing, "addr", 7, "王五"), row("8001002", CallLog::kTypeMissed, "sina")});
    showTab();
    // The Qt application must exist before a PhoneWindow is made.
    ensureQtApplication();
    // Shows the app in a real window, so the drag and the click go through Qt input rather than
    // direct taps.
    PhoneWindow window{PhoneWindow::Actions{}};
    DialRecorder recorder;
    tab().setPhoneCallDelegate(&recorder);
    UITableViewCell& first = *cellAt(*tab().callLogTableView(), 0, 0);
    // Both gestures run along the first row's vertical middle, in cell coordinates turned into
    // window points.
    const double middle = first.bounds().midY();

    // A drag from x 240 to x 40 stays within one row. It must neither dial nor leave the row
    // highlighted.
    qtDragAcross(window, windowPointOf(first, {240, middle}), windowPointOf(first, {40, middle}));
    settle();
    EXPECT_TRUE(recorder.calls.empty());
    EXPECT_FALSE(first.isHighlighted());

    qtClick(window, windowPointOf(first, {120, middle}));
    settle();
    ASSERT_EQ(recorder.calls.size(), 1u);
    // The sina row was stored second, so it is newer and sits at index 0.
    EXPECT_EQ(recorder.calls[0].number, "8001002");  // the newest row
    tab().setPhoneCallDelegate(&app());
}

TEST_F(CallLogTabTest, TheDetailButtonOpensTheOtherPartysScreen) {
    CommunityBuddy friendOnMicroblog;
    friendOnMicroblog.wType = "sina";
    friendOnMicroblog.wUid = "uid-1";
    friendOnMicroblog.screenName = "张三";
    friendOnMicroblog.linenumber = "8001005";
    friendOnMicroblog.kvId = 10005;
    friendOnMicroblog.buddyInfo = R"({"weibo_type":"sina","weibo_uid":"uid-1","person_info":{"screen_name":"张三"}})";
    // This buddy matches the first case's row by kind, uid and line number. That row therefore
    // opens a buddy screen rather than the unknown-person screen.
    WeiboBuddyMgr(app().appDb()).insertWeiboBuddy(friendOnMicroblog);

    struct Case {
        CallLog log;
        std::string screenClass;
    };
    for (Case& c : std::vector<Case>{{row("8001005", CallLog::kTypeIncoming, "sina"), "BuddyDetailViewController"},
                                     {row("13912345678", CallLog::kTypeOutgoing, "addr", -1, "王五"),
                                      "SSUnknownPersonViewController"},
                                     {row(kAssistantNumber, CallLog::kTypeOutgoing, std::nullopt),
                                      "BuddyDetailViewController"}}) {
        CallLogMgr(app().appDb()).clearCallLog();
        // A duration of 61 seconds makes the second detail line end in "01分01秒", as
        // callLogDurationText(61) gives.
        c.log.duration = 61;
        store({c.log});
        // Showing the tab again reloads the log from the database after the clear above.
        showTab();
        tapAccessory(*tab().callLogTableView(), 0, 0);
        UIViewController* shown = tabNavigation().topViewController();
        ASSERT_EQ(shown->className(), c.screenClass) << *c.log.phoneNumber;
        const auto lines = tab().detailLines(tab().callLogList()[0]);
        ASSERT_EQ(lines.size(), 2u);
        // Compares only the end of the line, whatever text comes before the duration.
        EXPECT_EQ(lines[1].substr(lines[1].size() - std::string("01分01秒").size()), "01分01秒");
        if (auto* unknown = dynamic_cast<SSUnknownPersonViewController*>(shown)) {
            // The unknown-person screen dials the prefixed form, as the call log's own callback
            // does for this row.
            EXPECT_EQ(unknown->numberToDial(), "108113912345678");
        }
        if (auto* detail = dynamic_cast<BuddyDetailViewController*>(shown)) {
            const auto& f = detail->wbFriend();
            if (c.log.phoneNumber == std::string(kAssistantNumber)) {
                EXPECT_EQ(f.personInfo->screenName, Value(kAssistantName));
                // The assistant's screen must show the text "de vo" somewhere in its view.
                EXPECT_NE(findByText(*shown->view(), "de vo"), nullptr) << "the assistant's location";
            } else {
                EXPECT_EQ(f.kvId, 10005);
                EXPECT_EQ(f.lineNumber, Value("8001005"));
            }
        }
        while (tabNavigation().viewControllers().size() > 1) ASSERT_TRUE(tapBack(window()));
    }
    // After the loop only the last case's row remains: an outgoing call made today. The first
    // detail line is its direction, four spaces, then the date.
    const auto first = tab().detailLines(tab().callLogList()[0]);
    EXPECT_EQ(first[0], "拨出电话    " + stringFromDate(dateNow(), "yyyy-MM-dd"));
}

// An unknown peer's message and new contact go to the number its row
// shows: a caller's mobile number, not the service line it called from;
// for a name, the number behind the gateway prefix, else the line. The
// call row dials the line by the call log's own rule, and the new contact, saved or
// cancelled, returns to the log's first screen on the contacts tab.
TEST_F(CallLogTabTest, AnUnknownPeersMessageAndNewContactTakeTheNumberItsRowShows) {
    struct Case {
        CallLog log;
        std::string shown, number, dialled;
    };
    const std::vector<Case> cases{
        {row("8001002", CallLog::kTypeIncoming, "addr", -1, "13800000002"), "13800000002", "13800000002",
         "10818001002"},
        {row("8001003", CallLog::kTypeMissed, "addr"), "8001003", "8001003", "8001003"},
        {row("13912345678", CallLog::kTypeOutgoing, "addr", -1, "王五"), "王五", "13912345678", "108113912345678"},
        {row("108113912345679", CallLog::kTypeOutgoing, "addr", -1, "赵六"), "赵六", "13912345679",
         "108113912345679"},
    };
    // Declared outside the loop; each case's unknown-person screen points its delegate at it.
    DialRecorder recorder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        // Only the first case saves its new contact; the others cancel. This is why exactly one
        // person exists after the loop.
        const bool save = &c == &cases.front();
        CallLogMgr(app().appDb()).clearCallLog();
        store({c.log});
        showTab();
        ASSERT_EQ(visibleText(cell(0).displayName()), c.shown);
        tapAccessory(*tab().callLogTableView(), 0, 0);
        auto* unknown = dynamic_cast<SSUnknownPersonViewController*>(tabNavigation().topViewController());
        ASSERT_NE(unknown, nullptr);
        unknown->setPhoneCallDelegate(&recorder);
        // In the unknown-person table, row (0,0) dials, row (0,1) writes a message, and row (1,0)
        // makes a new contact.
        tapRow(*unknown->tableView(), 0, 0);
        ASSERT_FALSE(recorder.calls.empty());
        EXPECT_EQ(recorder.calls.back().number, c.dialled);

        tapRow(*unknown->tableView(), 0, 1);
        ASSERT_NE(presented<MFMessageComposeViewController>(window()), nullptr);
        EXPECT_EQ(presented<MFMessageComposeViewController>(window())->recipients(), std::vector<std::string>{c.number});
        ASSERT_TRUE(finishComposer(window(), MessageComposeResultCancelled));
        // Lets the composer's dismissal finish before the next tap.
        advance(1);

        tapRow(*unknown->tableView(), 1, 0);
        advance(1);
        auto* editor = screenOnWindow<ABNewPersonViewController>(window());
        ASSERT_NE(editor, nullptr);
        EXPECT_NE(findByText(*editor->view(), c.number), nullptr);
        if (save) {
            // The surname field is found by its placeholder, so the saved contact has a name.
            auto* last = dynamic_cast<UITextField*>(findByText(*editor->view(), "姓氏"));
            ASSERT_NE(last, nullptr);
            typeText(*last, "钱");
        }
        ASSERT_TRUE(finishNewPerson(window(), save));
        advance(1);
        // Saved or cancelled, the log's navigation stack is back to its root and the tab bar shows
        // index 2.
        EXPECT_EQ(tabNavigation().viewControllers().size(), 1u);
        EXPECT_EQ(tabBar()->selectedIndex(), 2u);
    }
    // The contact saved in the first case holds the number that case's row showed, not its stored
    // 8001002.
    const auto people = ABContactsHelper::contacts();
    ASSERT_EQ(people.size(), 1u);
    EXPECT_EQ(people[0]->phoneArray().value_or(Array{}), (Array{Value("13800000002")}));
}

TEST_F(CallLogTabTest, MissedCallsAreFetchedStoredAndAcknowledged) {
    account_.answerFixture("/callrecord/missed_call_list", "missed_calls.json");
    // A badge of 2 before the fetch lets the test see the fetch clear it to 0.
    application().setApplicationIconBadgeNumber(2);
    showTab();
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/callrecord/remove_missed_call").empty(); }));
    ASSERT_TRUE(waitFor([&] { return application().applicationIconBadgeNumber() == 0; }));
    std::string ids;
    const auto acknowledged = account_.requestsTo("/callrecord/remove_missed_call");
    // Reads the call_ids field of the last acknowledgement. Each id is then only searched for, so
    // their order and separator do not matter.
    for (const auto& [name, value] : acknowledged.back())
        if (name == "call_ids") ids = value;
    EXPECT_NE(ids.find("c-1"), std::string::npos);
    EXPECT_NE(ids.find("77"), std::string::npos);

    // Both fetched calls are stored as missed and listed newest first. The named one dated 2012 is
    // the older, at index 1.
    const auto& rows = tab().callLogList();
    ASSERT_EQ(rows.size(), 2u);
    for (const CallLog& r : rows) EXPECT_EQ(r.type, CallLog::kTypeMissed);
    EXPECT_EQ(rows[1].displayName(), "李四");
    EXPECT_EQ(rows[1].wType, std::optional<std::string>("sina"));
    EXPECT_EQ(rows[1].startDate, at("2012-05-01 09:30:00"));
    // A fetched call with no name shows its number as its display name.
    EXPECT_EQ(rows[0].displayName(), "8001003");
}

// The server forgets acknowledged calls: a batch that could not be stored
// is not acknowledged, and comes whole the next time the tab appears.
TEST_F(CallLogTabTest, MissedCallsThatCannotBeStoredAreNotAcknowledged) {
    account_.answerFixture("/callrecord/missed_call_list", "missed_calls.json");
    auto db = app().appDb();
    // The trigger aborts any insert of 8001003 into the detail table, so storing the fetched batch
    // fails.
    ASSERT_TRUE(db->executeUpdate(
        "CREATE TRIGGER refuse BEFORE INSERT ON kv_call_log_detail WHEN NEW.phoneNumber = '8001003' BEGIN SELECT "
        "RAISE(ABORT, 'disk full'); END"));
    showTab();
    ASSERT_TRUE(waitFor([&] { return logged("missed calls could not be stored; not acknowledged"); }));
    settle();
    EXPECT_TRUE(account_.requestsTo("/callrecord/remove_missed_call").empty());
    // The other fetched call is missing as well, so no part of a failed batch is shown.
    EXPECT_TRUE(tab().callLogList().empty());

    // Without the trigger, the next showing fetches the same two calls, stores both and
    // acknowledges them.
    ASSERT_TRUE(db->executeUpdate("DROP TRIGGER refuse"));
    showTab();
    ASSERT_TRUE(waitFor([&] { return !account_.requestsTo("/callrecord/remove_missed_call").empty(); }));
    EXPECT_EQ(tab().callLogList().size(), 2u);
}

TEST_F(CallLogTabTest, AnEmptyOrBrokenMissedCallReplyStoresAndAcknowledgesNothing) {
    struct Case {
        std::string body;
        const char* logLine;
    };
    // An empty array is quietly nothing. An object without usable calls logs a format error, and
    // an error reply logs an error.
    for (const Case& c : std::vector<Case>{{"[]", nullptr},
                                           {R"({"calls":[]})", "missedCallListDidReceive data format error."},
                                           {R"({"error_code":40102,"error_message":"gone"})",
                                            "missedCallListDidReceive error!!!"}}) {
        ScriptedReply reply;
        reply.body = c.body;
        account_.answer("/callrecord/missed_call_list", reply);
        // Counts earlier acknowledgements so the check below catches only a new one.
        const auto before = account_.requestsTo("/callrecord/remove_missed_call").size();
        showTab();
        EXPECT_FALSE(account_.requestsTo("/callrecord/missed_call_list").empty()) << c.body;
        EXPECT_EQ(account_.requestsTo("/callrecord/remove_missed_call").size(), before) << c.body;
        EXPECT_TRUE(tab().callLogList().empty());
        if (c.logLine) {
            EXPECT_TRUE(waitFor([&] { return logged(c.logLine); })) << c.body;
        }
    }
}

TEST_F(CallLogTabTest, ClearingEmptiesTheLogAndTheBadge) {
    store({row("8001002", CallLog::kTypeMissed, "sina")});
    showTab();
    // The badge is set by hand so the test can see that clearing removes it.
    tabBar()->viewControllers()[0]->tabBarItem().setBadgeValue("3");
    ASSERT_TRUE(tapBarItem(window(), *tab().navigationItem().rightBarButtonItem()));
    EXPECT_EQ(topAlertTitle(), "是否确认清空通话记录？");
    // Cancelling the confirmation keeps the stored row.
    answerPanel("取消");
    EXPECT_EQ(tab().callLogList().size(), 1u);

    ASSERT_TRUE(tapBarItem(window(), *tab().navigationItem().rightBarButtonItem()));
    answerPanel("确认");
    EXPECT_TRUE(tab().callLogList().empty());
    // Confirming empties the database as well as the shown list.
    EXPECT_TRUE(CallLogMgr(app().appDb()).queryAllCallLogList().empty());
    EXPECT_EQ(tabBar()->viewControllers()[0]->tabBarItem().badgeValue, std::nullopt);
}

}  // namespace
}  // namespace pv::test
