// The contact detail screen: its rows from the person and the friends, the
// free-call rows with presence, taps that dial or open, SMS and invitations
// reported to the account server, editing, and the header.
#include <QFontMetricsF>

#include <algorithm>
#include <fstream>

#include "addressbook/ab_contact.h"
#include "addressbook/ab_contacts_helper.h"
#include "chat/client/chtclt.h"
#include "core/crypto.h"
#include "foundation/extensions/string_additions.h"
#include "http/http_request.h"
#include "json/string_json_parsing.h"
#include "platform/addressbook/vcard.h"
#include "screens/ss_edit_person_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "support/window/drawn_text.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"

namespace pv::test {
namespace {

// Builds a friend record keyed by the hash of shownNumber. A null line leaves linenumber at its
// default. isSupportPush is 0, so the row's presence comes from the shell's online state; the
// free-call test sets 1 to get a friend that shows online with no presence.
CommunityBuddy friendBuddy(const std::string& shownNumber, int kvId, const char* line) {
    CommunityBuddy b;
    b.wType = "addr";
    b.wUid = md5HexDigestBase64(shownNumber);
    b.name = shownNumber;
    b.kvId = kvId;
    if (line) b.linenumber = line;
    b.isSupportPush = 0;
    return b;
}

// Reads the record back from the address book by id, so the screen is built from what was stored,
// not from the in-memory contact used to create it.
ABRecordRef saved(ABRecordID id) { return ABContact::contactWithRecordID(id)->record(); }

class PersonScreenTest : public ScreenFixture {
protected:
    // Each call replaces screen_ and navigation_. The loops that open several screens in turn
    // therefore always inspect the latest one through table(), entry() and screen_.
    std::shared_ptr<SSPersonViewController> open(ABRecordID id, std::vector<CommunityBuddy> buddies,
                                                 std::vector<std::string> lines = {}) {
        screen_ = std::make_shared<SSPersonViewController>(saved(id), std::move(buddies), std::move(lines));
        navigation_ = showInNavigation(screen_);
        return screen_;
    }
    UITableView& table() { return *screen_->tableView(); }
    // Returns the row model at (section, row). If there is no such row it returns a shared empty
    // dictionary, so a missing row fails an equality check instead of dereferencing null.
    const Dictionary& entry(int section, int row) {
        static const Dictionary none;
        const Dictionary* e = screen_->rows().entry(NSIndexPath::indexPathForRow(row, section));
        return e ? *e : none;
    }

    std::shared_ptr<SSPersonViewController> screen_;
    std::shared_ptr<UINavigationController> navigation_;
};

TEST_F(PersonScreenTest, RowsFollowThePersonsValuesInOrder) {
    auto contact = ABContact::contact();
    contact->setLastname("张");
    contact->setFirstname("三");
    contact->setPrefix("Dr.");
    contact->setOrganization("Parlavox");
    contact->setNote("老同学");
    contact->setPhoneDictionaries(Array{Value(Dictionary{{"value", "(138) 0013-8000"}, {"label", kABPersonPhoneMobileLabel}}),
                                        Value(Dictionary{{"value", "010 6234 5678"}})});
    contact->setEmailDictionaries(Array{Value(Dictionary{{"value", "zhang@example.org"}, {"label", kABWorkLabel}})});
    contact->setUrlDictionaries(Array{Value(Dictionary{{"value", "http://example.org/zhang"}}),
                                      Value(Dictionary{{"value", "not a web address"}})});
    contact->setAddressDictionaries(Array{
        Value(Dictionary{{"value", ABContact::addressWithStreet(std::nullopt, "北京", std::nullopt, std::nullopt, "中国", std::nullopt)},
                         {"label", kABHomeLabel}}),
        Value(Dictionary{{"value", ABContact::addressWithStreet(std::nullopt, std::nullopt, "CA", "94000", std::nullopt, std::nullopt)}}),
    });
    ASSERT_TRUE(ABContactsHelper::addContact(contact, nullptr));
    // Giving the person one friend makes section 0 a free-call row rather than an invitation.
    open(contact->recordID(), {friendBuddy("13800138000", 10002, "8001002")});

    EXPECT_EQ(screen_->headerView()->personName(), "Dr. 三 张");
    EXPECT_EQ(screen_->headerView()->organizationName(), "Parlavox");
    ASSERT_EQ(table().numberOfSections(), 6);  // free call, phones, mail, web, addresses, note
    EXPECT_EQ(entry(0, 0), (Dictionary{{"label", "Parlavox"}, {"value", "13800138000"}, {"url", "tel://"},
                                       {"linenumber", "8001002"}, {"isSupportPush", false}, {"kvId", 10002},
                                       {"property", kSSPersonFreeCallProperty}}));
    // A number keeps its written form and dials without blanks, hyphens and brackets.
    EXPECT_EQ(entryText(entry(1, 0), "value"), "(138) 0013-8000");
    // The written form "(138) 0013-8000" keeps its blanks, brackets and hyphen in the value. Only
    // the digits go into the url.
    EXPECT_EQ(entryText(entry(1, 0), "url"), "tel://13800138000");
    EXPECT_EQ(entryText(entry(1, 1), "label"), "电话");
    EXPECT_EQ(entryText(entry(1, 1), "url"), "tel://01062345678");
    EXPECT_EQ(entryText(entry(2, 0), "url"), "mailto:zhang@example.org");
    EXPECT_EQ(entryText(entry(3, 0), "url"), "http://example.org/zhang");
    // A web address that forms no URL is a plain row that opens nothing.
    EXPECT_EQ(entry(3, 1), (Dictionary{{"label", "主页"}, {"value", "not a web address"}}));
    // The address parts present are joined with a newline, and the missing street, state, zip and
    // code add nothing.
    EXPECT_EQ(entryText(entry(4, 0), "value"), "北京\n中国");
    // The map url escapes each UTF-8 byte of the shown value, including the newline as %0A, as
    // mapSearchURL does.
    EXPECT_EQ(entryText(entry(4, 0), "url"), "http://maps.google.com/maps?q=%E5%8C%97%E4%BA%AC%0A%E4%B8%AD%E5%9B%BD");
    // State and zip share a line, separated by a blank. An unlabelled address gets the default
    // address label.
    EXPECT_EQ(entryText(entry(4, 1), "value"), "CA 94000");
    EXPECT_EQ(entryText(entry(4, 1), "label"), "地址");
    EXPECT_EQ(entry(5, 0), (Dictionary{{"label", "备忘录"}, {"value", "老同学"}, {"property", kABPersonNoteProperty}}));
    // The address rows grow with their lines.
    EXPECT_GT(table().rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 4)).height(), 44);
    // Single-line rows such as a phone keep the standard 44-point height.
    EXPECT_EQ(table().rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 1)).height(), 44);

    // Three taps: the mail row, the plain web row that has no url, and the first phone. Only two
    // urls are recorded, in tap order, so the plain row opened nothing.
    tapRow(table(), 2, 0);
    tapRow(table(), 3, 1);
    tapRow(table(), 1, 0);
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs(),
              (std::vector<std::string>{"mailto:zhang@example.org", "tel://13800138000"}));
}

TEST_F(PersonScreenTest, ARowWhoseLinkNoProgramTakesSaysSo) {
    auto contact = ABContact::contact();
    contact->setLastname("张");
    contact->setPhoneDictionaries(Array{Value(Dictionary{{"value", "010 6234 5678"}})});
    contact->setEmailDictionaries(Array{Value(Dictionary{{"value", "zhang@example.org"}})});
    contact->setUrlDictionaries(Array{Value(Dictionary{{"value", "http://example.org/zhang"}})});
    contact->setAddressDictionaries(Array{Value(Dictionary{
        {"value", ABContact::addressWithStreet(std::nullopt, "北京", std::nullopt, std::nullopt, "中国", std::nullopt)}})});
    ASSERT_TRUE(ABContactsHelper::addContact(contact, nullptr));
    open(contact->recordID(), {});
    // The handler is set after the screen opens; refusing every url stands for a computer with no
    // program for any link.
    UIApplication::sharedApplication().setURLHandler([](const std::string&) { return false; });

    const struct {
        int section;
        const char* says;
    } rows[] = {{1, "这台电脑无法拨打手机电话"},  // under the invitation
                {2, "这台电脑没有可以发送邮件的程序"},
                {3, "这台电脑没有可以打开网页的程序"},
                {4, "这台电脑没有可以打开网页的程序"}};  // the place, on a map page
    for (const auto& row : rows) {
        SCOPED_TRACE(row.section);
        tapRow(table(), row.section, 0);
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->message(), row.says);
        // Each alert is dismissed before the next tap; otherwise topAlert would still hold the
        // previous row's alert.
        EXPECT_TRUE(answerPanel("确认"));
    }
    // Taken by a program, a link opens without a word.
    UIApplication::sharedApplication().setURLHandler([](const std::string&) { return true; });
    // After the handler is swapped to accept, the same mail row opens with no alert at all.
    tapRow(table(), 2, 0);
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(PersonScreenTest, AFreeCallRowShowsPresenceAndDialsOnlyWhenOnline) {
    const ABRecordID id = addPerson({"四", "李", "", "", {{"13900139000", kABPersonPhoneMobileLabel}}, {}, {}});
    // The second friend's client takes push: online with no presence of its own.
    CommunityBuddy takesPush = friendBuddy("13900139001", 10005, "8001005");
    takesPush.isSupportPush = 1;
    open(id, {friendBuddy("13900139000", 10004, "8001004"), takesPush});
    auto& dials = shell_->dials.calls;
    // Row 1 is the push-capable friend and shows online at once. Row 0 is gray, and tapping a gray
    // row dials nothing.
    EXPECT_NE(findByImage(*cellAt(table(), 0, 1), "free_call_green.png"), nullptr);
    EXPECT_NE(findByImage(*cellAt(table(), 0, 0), "free_call_gray.png"), nullptr);
    tapRow(table(), 0, 0);
    EXPECT_TRUE(dials.empty());

    // 10004 is online for the shell already; the row shows it once a presence of the person's friends comes.
    shell_->online[10004] = true;
    // A presence for an id that is not one of this person's friends leaves row 0 gray, even though
    // the shell already lists 10004 online.
    postPresence(10099, true);  // somebody else
    EXPECT_NE(findByImage(*cellAt(table(), 0, 0), "free_call_gray.png"), nullptr);
    postPresence(10004, true);
    EXPECT_NE(findByImage(*cellAt(table(), 0, 0), "free_call_green.png"), nullptr);
    // The dial uses the friend's line number, not the shown phone number, and is normalised. It
    // carries kOwnAddrAccount as meta.
    tapRow(table(), 0, 0);
    ASSERT_EQ(dials.size(), 1u);
    EXPECT_EQ(dials[0].number, "8001004");
    EXPECT_TRUE(dials[0].normalize);
    EXPECT_EQ(dials[0].meta, std::optional<std::string>(kOwnAddrAccount));
}

// With a single number, tapping the invite button skips the action sheet and opens the message
// composer addressed to that number as written.
TEST_F(PersonScreenTest, InvitationsGoStraightToTheComposerForOneNumberAndAreReported) {
    const ABRecordID id = addPerson({"五", "王", "", "", {{"139-0013-9001", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {});
    EXPECT_EQ(entryText(entry(0, 0), "label"), "邀请开通");
    UIView* invite = findByText(*cellAt(table(), 0, 0), "邀请开通Parlavox");
    ASSERT_NE(invite, nullptr);
    tap(*invite);
    EXPECT_EQ(topActionSheet(), nullptr);
    auto composer = presented<MFMessageComposeViewController>(ui_->window());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"139-0013-9001"});
    // rfind(..., 0) == 0 checks that the body starts with the invitation text.
    EXPECT_EQ(composer->body().rfind("我正在使用\"手机Parlavox\"", 0), 0u);
    ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultSent));
    // The report goes out asynchronously after the composer finishes with Sent, so the test polls
    // until exactly one request has arrived.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/account/batch_send_invitation").size() == 1; }));
    const auto fields = requestsTo("/account/batch_send_invitation")[0];
    EXPECT_EQ(fields.at("weibo_type"), "addr");
    EXPECT_EQ(fields.at("weibo_uid"), "13800000001");
    // The server knows the number by the hash of its normalised form.
    EXPECT_EQ(JSONValue(fields.at("friends_data")),
              Value(Array{Value(Dictionary{{"weibo_type", "addr"},
                                           {"weibo_uids", Array{Value(md5HexDigestBase64("13900139001"))}}})}));
    EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), nullptr);
}

// A server-connect notification makes the screen reload. Holding the old cell by weak_ptr keeps
// the test from keeping it alive itself, so equality after three reloads shows the table still
// holds that same cell.
TEST_F(PersonScreenTest, ReloadsReuseTheInvitationCell) {
    const ABRecordID id = addPerson({"五", "王", "", "", {{"13900139001", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {});
    const std::weak_ptr<UITableViewCell> before = cellAt(table(), 0, 0);
    for (int i = 0; i < 3; ++i) NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_SERVER_CONNECT);
    EXPECT_EQ(before.lock(), cellAt(table(), 0, 0)) << "a cell kept aside on reload";
    // Exactly one invite button after the reloads, so reuse does not stack a new button into the
    // cell each time.
    EXPECT_EQ(findAll(table(), [](UIView& v) { return dynamic_cast<UIButton*>(&v) && visibleText(v) == "邀请开通Parlavox"; })
                  .size(),
              1u);
}

// With two numbers, the SMS button opens a sheet titled with the action. Its button at index 1 is
// the second number, shown as label then number. A plain SMS opens with an empty body.
TEST_F(PersonScreenTest, SeveralNumbersAskWhichOneAndNoNumberDoesNothing) {
    const ABRecordID several = addPerson(
        {"六", "赵", "", "", {{"13900139002", kABPersonPhoneMobileLabel}, {"010-1234", std::nullopt}}, {}, {}});
    open(several, {});
    tap(*screen_->footerView()->sendSMSButton());
    auto sheet = topActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "发送短信");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "电话 010-1234");
    ASSERT_TRUE(answerPanel("电话 010-1234"));
    auto composer = presented<MFMessageComposeViewController>(ui_->window());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"010-1234"});
    EXPECT_TRUE(composer->body().empty());
    // A plain SMS that was sent is reported as an invitation too; a cancelled one is not.
    ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultCancelled));
    tap(*screen_->footerView()->sendSMSButton());
    ASSERT_TRUE(answerPanel("电话 010-1234"));
    ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultSent));
    // Waiting for the HTTP queue to drain gives any report from the cancelled composer time to
    // arrive before the reports are counted.
    ASSERT_TRUE(waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; }));
    const auto reports = requestsTo("/account/batch_send_invitation");
    ASSERT_EQ(reports.size(), 1u);
    // The Base64 of the MD5 of "0101234", the number as normalised.
    EXPECT_EQ(JSONValue(reports[0].at("friends_data")),
              Value(Array{Value(Dictionary{{"weibo_type", "addr"}, {"weibo_uids", Array{"dubrApCyQdKCmMi0qEkdIg=="}}})}));

    // A person with no numbers: neither the invite button nor the SMS button opens a sheet or a
    // composer.
    const ABRecordID none = addPerson({"七", "钱", "", "", {}, {}, {}});
    open(none, {});
    UIView* invite = findByText(*cellAt(table(), 0, 0), "邀请开通Parlavox");
    ASSERT_NE(invite, nullptr);
    tap(*invite);
    tap(*screen_->footerView()->sendSMSButton());
    EXPECT_EQ(topActionSheet(), nullptr);
    EXPECT_EQ(presented<MFMessageComposeViewController>(ui_->window()), nullptr);
}

// Thirty numbers make a sheet taller than the window. It has one button more than the numbers, and
// its title must still start at least 20 points down from the window's top.
TEST_F(PersonScreenTest, InTheWindowATallInvitationSheetShowsItsTitleAndFirstNumber) {
    LabelledValues phones;
    for (int i = 0; i < 30; ++i) phones.push_back({"1390013" + std::to_string(9100 + i), kABPersonPhoneMobileLabel});
    open(addPerson({"九", "周", "", "", phones, {}, {}}), {});
    // The Qt application must exist before the PhoneWindow widget is built.
    ensureQtApplication();
    PhoneWindow window{PhoneWindow::Actions{}};

    qtClick(window, windowCentreOf(*findByText(*cellAt(table(), 0, 0), "邀请开通Parlavox")));
    ui_->settle();
    auto sheet = topActionSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_EQ(sheet->numberOfButtons(), 31);
    UIView* title = findByText(*sheet, "邀请开通KV-CALL");
    ASSERT_NE(title, nullptr);
    EXPECT_GE(windowPointOf(*title, {0, 0}).y(), 20);
    // The click goes through the real window at the first button's centre, so the composer is
    // addressed to the first number only if that button is where it is drawn.
    qtClick(window, windowCentreOf(*findByText(*sheet, sheet->buttonTitleAtIndex(0))));
    ui_->settle();
    auto composer = presented<MFMessageComposeViewController>(ui_->window());
    ASSERT_NE(composer, nullptr);
    EXPECT_EQ(composer->recipients(), std::vector<std::string>{"13900139100"});
}

TEST_F(PersonScreenTest, AFailedInvitationReportIsOnlyLogged) {
    // The server answers the invitation report with an error code. The test expects it only in the
    // log, with no alert.
    account_.answer("/account/batch_send_invitation", accountServerError(40102, "session expired"));
    const ABRecordID id = addPerson({"八", "孙", "", "", {{"13900139003", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {});
    tap(*screen_->footerView()->sendSMSButton());
    ASSERT_TRUE(finishComposer(ui_->window(), MessageComposeResultSent));
    ASSERT_TRUE(waitFor([&] { return log_.contains("batchSendInvitationDidReceive error!!!, errorMessage:40102"); }));
    EXPECT_EQ(topAlert(), nullptr);
}

TEST_F(PersonScreenTest, EditingSavesThePersonAndTheScreenShowsTheChange) {
    const ABRecordID id = addPerson({"九", "周", "", "", {{"13900139004", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {});
    // The right bar item opens the editor, presented in its own navigation controller and already
    // editing.
    ASSERT_TRUE(tapBarItem(ui_->window(), *screen_->navigationItem().rightBarButtonItem()));
    auto editorNavigation = presented<UINavigationController>(ui_->window());
    ASSERT_NE(editorNavigation, nullptr);
    auto* editor = dynamic_cast<SSEditPersonViewController*>(editorNavigation->topViewController());
    ASSERT_NE(editor, nullptr);
    ui_->settle();
    EXPECT_EQ(editor->title(), "编辑联系人");
    EXPECT_TRUE(editor->isEditing());
    auto* first = dynamic_cast<UITextField*>(findByText(*editor->view(), "九"));
    ASSERT_NE(first, nullptr);
    // Changes the first name, then adds a phone. Done saves both, and the presented editor goes
    // away.
    retypeText(*first, "久");
    ASSERT_TRUE(tapText(*editor->view(), "添加电话"));
    ASSERT_TRUE(typeKeys("13900139005"));
    ASSERT_TRUE(tapBarItem(ui_->window(), *editor->navigationItem().rightBarButtonItem()));
    ui_->advance(1);
    EXPECT_EQ(presented<UINavigationController>(ui_->window()), nullptr);
    // The saved phones keep their order, the new one after the existing one.
    EXPECT_EQ(savedPhones(id), (std::vector<std::string>{"13900139004", "13900139005"}));
    // The screen comes back into view and shows the person as saved.
    EXPECT_EQ(screen_->headerView()->personName(), "久 周");
    std::vector<std::string> shown;
    // With no friends, section 0 is the invitation and section 1 holds the phones. The rows'
    // detail text shows the saved numbers after the screen returns.
    for (int row = 0; row < table().numberOfRowsInSection(1); ++row)
        shown.push_back(cellAt(table(), 1, row)->detailTextLabel()->text());
    EXPECT_EQ(shown, (std::vector<std::string>{"13900139004", "13900139005"}));
}

// An edit the book cannot take (another program holds it) is said; the
// editor stays with the edit for Done again.
TEST_F(PersonScreenTest, AnEditThatCannotBeSavedStaysInTheEditorAndTheUserIsTold) {
    const ABRecordID id = addPerson({"九", "周", "", "", {{"13900139004", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {});
    ASSERT_TRUE(tapBarItem(ui_->window(), *screen_->navigationItem().rightBarButtonItem()));
    auto editorNavigation = presented<UINavigationController>(ui_->window());
    ASSERT_NE(editorNavigation, nullptr);
    auto* editor = dynamic_cast<SSEditPersonViewController*>(editorNavigation->topViewController());
    ASSERT_NE(editor, nullptr);
    ui_->settle();
    auto* first = dynamic_cast<UITextField*>(findByText(*editor->view(), "九"));
    ASSERT_NE(first, nullptr);
    retypeText(*first, "久");
    {
        // While held is in scope the address book cannot be written. Advancing past
        // ABPendingSave::kWait lets the pending save give up and show its alert.
        AddressBookHeldElsewhere held;
        ASSERT_TRUE(tapBarItem(ui_->window(), *editor->navigationItem().rightBarButtonItem()));
        ui_->advance(ABPendingSave::kWait.count() + 1);
        ASSERT_NE(topAlert(), nullptr);
        EXPECT_EQ(topAlert()->title(), "无法存储联系人");
        EXPECT_EQ(topAlert()->message(), "另一个程序正在使用通讯录，请等它用完后再试。");
        EXPECT_TRUE(answerPanel("好"));
        // After the alert, the same editor is still presented with the unsaved edit, so Done can
        // be tapped again.
        EXPECT_EQ(presented<UINavigationController>(ui_->window()), editorNavigation);
        EXPECT_TRUE(editor->isEditing());
        EXPECT_NE(findByText(*editor->view(), "久"), nullptr);
    }
    // With the book released, the same Done now saves and dismisses the editor.
    ASSERT_TRUE(tapBarItem(ui_->window(), *editor->navigationItem().rightBarButtonItem()));
    ui_->advance(1);
    EXPECT_EQ(presented<UINavigationController>(ui_->window()), nullptr);
    // The composite name is last name then first, with no blank between them.
    EXPECT_EQ(ABRecordCopyCompositeName(ABAddressBookGetPersonWithRecordID(ABAddressBookCreate(nullptr), id)), "周久");
}

// The header is 84 high with no call lines or one, and 170 with several.
TEST_F(PersonScreenTest, TheHeaderMakesRoomForTheCallLinesOnlyWhenThereAreSeveral) {
    const ABRecordID id = addPerson({"十", "吴", "", "", {{"13900139006", kABPersonPhoneMobileLabel}}, {}, {}});
    for (const auto& [lines, height] : std::vector<std::pair<std::vector<std::string>, double>>{
             {{}, 84}, {{"拨出电话    2026-12-13"}, 84}, {{"拨出电话    2026-12-13", "10:00:00    01分01秒", "11:00:00    00分05秒"}, 170}}) {
        open(id, {}, lines);
        EXPECT_EQ(screen_->headerView()->frame().height(), height);
        const Array drawn = screen_->headerView()->recordDrawing();
        std::string all;
        // Collects every string line from the recorded drawing commands. A later call line's time
        // appears in them only when there are several lines.
        for (const Value& command : drawn)
            for (const Value& line : command["lines"].isArray() ? command["lines"].array() : Array{})
                if (line.isString()) all += line.string() + "|";
        EXPECT_EQ(all.find("10:00:00") != std::string::npos, lines.size() > 1) << all;
    }
}

TEST_F(PersonScreenTest, InTheWindowALongNameKeepsBesideThePictureAboveTheCallLines) {
    std::string name = "很长的名字";
    while (name.size() < 500) name += "ABCDEFGHIJ";
    const ABRecordID id = addPerson({name, "", "", "", {{"13900139007", kABPersonPhoneMobileLabel}}, {}, {}});
    open(id, {}, {"拨出电话    2026-12-13", "10:00:00    01分01秒", "11:00:00    00分05秒"});
    ui_->settle();
    SSPersonHeaderView& header = *screen_->headerView();
    const QPointF origin = windowPointOf(header, {0, 0});
    // The rule above the call lines lies 90 points below the header's top.
    const double rule = origin.y() + 90;  // the rule above the call lines

    std::vector<DrawnText> nameRuns;
    bool callLines = false;
    for (const DrawnText& run : drawnTexts()) {
        if (run.text.contains("ABCDEFGHIJ") || run.text.startsWith("很长")) nameRuns.push_back(run);
        callLines = callLines || run.text.startsWith("10:00:00");
    }
    ASSERT_FALSE(nameRuns.empty());
    EXPECT_TRUE(callLines);
    for (const DrawnText& run : nameRuns) {
        // Each name run's top (baseline minus ascent) is inside the header. Its baseline is above
        // the rule, and it ends at least 17 points inside the header's right edge.
        EXPECT_GE(run.origin.y() - QFontMetricsF(run.font).ascent(), origin.y()) << run.text.toStdString();
        EXPECT_LE(run.origin.y(), rule) << run.text.toStdString();
        EXPECT_LE(run.origin.x() + run.width(), origin.x() + header.bounds().width() - 17) << run.text.toStdString();
    }
    const auto lowest = std::max_element(nameRuns.begin(), nameRuns.end(),
                                         [](const DrawnText& a, const DrawnText& b) { return a.origin.y() < b.origin.y(); });
    // The lowest name run ends in an ellipsis: the name is cut short rather than running into the
    // call lines.
    EXPECT_TRUE(lowest->text.endsWith("…")) << lowest->text.toStdString();
}

// A contact whose photo is a few bytes, cut inside or after the signature
// of a format (RIFF, JPEG, PNG, GIF, BMP) or of none, comes in from a vCard
// and its screen opens and is drawn with the picture placeholder; a small
// real picture shows itself, framed.
TEST_F(PersonScreenTest, AContactWithAShortPhotoShowsThePlaceholderAndARealPictureItself) {
    using namespace std::string_literals;
    // A 1×1 PNG is the one real picture and comes last in the list.
    const Data png = UIImagePNGRepresentation(*UIImage::imageWithBitmap(Bitmap(1, 1)));
    const std::vector<std::string> photos = {
        "RIFF", "RIFF\x10\0\0"s, "\xFF\xD8", "\xFF\xD8\xFF", "\x89PNG", "\x89PNG\r\n\x1A", "GIF89",
        "BM",   "B",              "\0"s,      "R\xFF",       std::string(png.begin(), png.end())};
    const auto file = home_.path() / "photos.vcf";
    {
        std::ofstream out(file, std::ios::binary);
        // Each card's surname is "Photo" plus its index. Its phone ends in the index modulo 10,
        // and its photo is the Base64 of that entry.
        for (std::size_t i = 0; i < photos.size(); ++i)
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Photo" << i << ";Short;;;\r\nTEL:1390013900" << i % 10
                << "\r\nPHOTO;ENCODING=b:" << crypto::base64Encode(photos[i]) << "\r\nEND:VCARD\r\n";
    }
    Error error;
    ASSERT_EQ(ABAddressBookImportVCardFile(ABAddressBookCreate(nullptr), file, &error), static_cast<long>(photos.size()))
        << error.localizedDescription();

    for (const ABRecordRef& person : ABAddressBookCopyArrayOfAllPeople(ABAddressBookCreate(nullptr))) {
        const std::string surname = ABRecordCopyValue(person, kABPersonLastNameProperty).string();
        // The index is read back from the surname after the five letters of "Photo", so the checks
        // do not depend on the order people come back in.
        const std::size_t index = std::stoul(surname.substr(5));
        SCOPED_TRACE(testing::PrintToString(photos[index]));
        open(ABRecordGetRecordID(person), {});
        bool nameDrawn = false;
        for (const DrawnText& run : drawnTexts()) nameDrawn = nameDrawn || run.text.contains(QString::fromStdString(surname));
        EXPECT_TRUE(nameDrawn);
        // The placeholder image is 64 pixels wide and has no border. The real picture keeps its
        // 1-pixel width and gets a 1-point border.
        const bool real = index == photos.size() - 1;
        const UIImageView& picture = *screen_->headerView()->imageView();
        ASSERT_TRUE(picture.image());
        EXPECT_EQ(picture.image()->name() == "ABPicturePerson.png", !real);
        EXPECT_EQ(picture.image()->pixelWidth(), real ? 1 : 64);
        EXPECT_EQ(picture.layer().borderWidth, real ? 1 : 0);
    }
}

}  // namespace
}  // namespace pv::test
