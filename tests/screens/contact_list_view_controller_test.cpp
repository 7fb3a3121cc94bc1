// The contacts tab: sections and their order, the pinyin search, the
// registered view led by the assistant, the call buttons with presence,
// the detail screens a row opens, and the events that rebuild the lists.
#include "addressbook/ab_contacts_helper.h"
#include "chat/client/chtclt.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "http/http_request.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/builtin_assistant.h"
#include "screens/contact_list_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/window/phone_window.h"

namespace pv::test {
namespace {

// Builds a friend record as the friend database stores it. Its uid is md5HexDigestBase64 of the
// bare number, the key that later lookups through queryWeiboBuddy and allPhoneKeyAndAb use. Owner
// is the address-book record the friend is linked to, and tests pass -1 for a friend linked to no
// contact.
CommunityBuddy storedFriend(const std::string& number, ABRecordID owner, int kvId, const std::string& line) {
    CommunityBuddy b;
    b.wType = "addr";
    b.wUid = md5HexDigestBase64(number);
    b.screenName = "friend " + number;
    b.kvId = kvId;
    b.linenumber = line;
    b.abUid = owner;
    return b;
}

// Fixture for the contacts screen. Tests add persons and stored friends before calling open, so
// the lists the screen builds when it opens already hold them.
class ContactListTest : public ScreenFixture {
protected:
    // Both default answers report friend_version 1, and get_friends returns no friends, so the
    // downloads and uploads at open change nothing. Tests that need server changes replace the
    // get_friends answer before open.
    ContactListTest() {
        // Nothing new at the server unless a test says otherwise.
        account_.answer("/friend/get_friends", accountServerJson(R"({"friend_version":1,"next_position":0,"friends":[]})"));
        account_.answer("/friend/update_friends", accountServerJson(R"({"friend_version":1})"));
    }
    // Creates a fresh controller and shows it inside a navigation controller. Row and detail tests
    // read the pushed screens through its topViewController.
    void open() {
        screen_ = std::make_shared<ContactListViewController>();
        navigation_ = showInNavigation(screen_);
    }
    UITableView& table() { return *screen_->tableView(); }
    // Returns the row texts of one section of the full list. Sections run from A at 0 to Z at 25,
    // and 26 holds the rest, so 9 is J and 18 is S.
    std::vector<std::string> sectionNames(int section) { return rowTexts(table(), section); }
    // Enters text through the shared search helper and lets queued UI work settle. It then reads
    // the separate results table, not the main one.
    std::vector<std::string> search(const std::string& text) {
        ::pv::test::search(*screen_->searchBar(), text);
        ui_->settle();
        return rowTexts(*screen_->searchDisplayController()->searchResultsTableView());
    }
    // Switches the segmented control to the registered-friends view. The assertion stops the test
    // when no segment has that title.
    void showRegistered() {
        ASSERT_TRUE(selectSegment(*screen_->segmentedControl(), "Parlavox"));
        ui_->settle();
    }

    std::shared_ptr<ContactListViewController> screen_;
    std::shared_ptr<UINavigationController> navigation_;
};

// Each name is filed under the first letter of its pinyin or Latin spelling. Names that start with
// a digit, an emoji or a symbol go to section 26. The person whose last name is only spaces is
// nameless.
TEST_F(ContactListTest, NamesFallIntoTheirLetterAndDigitsEmojiAndSymbolsUnderHash) {
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"三", "张"}, {"oe", "z"}, {"四", "李"}, {"号", "8"}, {"😀", ""}, {"", "Alice"}, {"", "  "}, {"丰", "张"}, {"#1", ""}})
        addPerson({first, last, "", "", {}, {}, {}});
    open();
    // Z is index 25 and holds three names: the two with surname 张 and "zoe", which is last name z
    // followed by first name oe.
    const auto z = sectionNames(25);
    ASSERT_EQ(z.size(), 3u);
    // Within a letter, Chinese names sort by syllable, so feng comes before san.
    EXPECT_LT(std::find(z.begin(), z.end(), "张丰"), std::find(z.begin(), z.end(), "张三"));
    EXPECT_NE(std::find(z.begin(), z.end(), "zoe"), z.end());
    EXPECT_EQ(sectionNames(11), std::vector<std::string>{"李四"});
    EXPECT_EQ(sectionNames(0), std::vector<std::string>{"Alice"});
    // Section 26 takes the name that starts with 8, the emoji and "#1".
    EXPECT_EQ(sectionNames(26).size(), 3u);
    EXPECT_EQ(table().headerTitle(25), std::optional<std::string>("Z"));
    // An empty section shows no header, but the index still lists all 27 titles.
    EXPECT_EQ(table().headerTitle(1), std::nullopt);
    EXPECT_EQ(table().sectionIndexTitles()->size(), 27u);
    // The nameless person is counted and searched, only not listed.
    auto* footer = dynamic_cast<UILabel*>(table().tableFooterView().get());
    ASSERT_NE(footer, nullptr);
    // Nine persons were added and eight are listed, because the footer also counts the nameless
    // one.
    EXPECT_EQ(footer->text(), "9 位联系人");
}

// Search matches whole names, full pinyin syllables, syllable prefixes and initials. Case and
// diacritics are ignored. An empty or unmatched text yields no rows.
TEST_F(ContactListTest, TheSearchMatchesNamesSyllablesAndInitials) {
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"三", "张"}, {"山", "王"}, {"na", "An"}, {"Émile", "Zola"}, {"😀", "表情"}})
        addPerson({first, last, "", "", {}, {}, {}});
    open();
    struct Case {
        std::string text;
        std::vector<std::string> found;
    };
    for (const Case& c : std::vector<Case>{
             {"zs", {"张三"}},          // initials
             {"ZS", {"张三"}},
             {"zhang", {"张三"}},       // a whole syllable
             {"zhangs", {"张三"}},
             {"ws", {"王山"}},
             {"shan", {"王山"}},
             {"an", {"Anna"}},          // starts with a final: the name only
             {"张", {"张三"}},
             {"emile", {"ZolaÉmile"}},  // diacritics and case ignored
             {"bq", {"表情😀"}},
             {"😀", {"表情😀"}},
             {"xyz", {}},
             {"", {}}}) {
        // Each case is a fresh search through the helper. The streamed text names the case that
        // failed.
        EXPECT_EQ(search(c.text), c.found) << c.text;
    }
    // Results come as a single section with no index titles, unlike the main list.
    EXPECT_EQ(screen_->searchDisplayController()->searchResultsTableView()->numberOfSections(), 1);
    EXPECT_EQ(screen_->searchDisplayController()->searchResultsTableView()->sectionIndexTitles(), std::nullopt);
}

// Follows one editing session from the first tap to Cancel, and a second one ended by the back
// key.
TEST_F(ContactListTest, TheSearchBarFiltersAsItIsTypedAndCancelOrBackEndsTheSearch) {
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{{"三", "张"}, {"四", "李"}, {"五", "王"}})
        addPerson({first, last, "", "", {}, {}, {}});
    open();
    UISearchBar& bar = *screen_->searchBar();
    UITableView& results = *screen_->searchDisplayController()->searchResultsTableView();
    EXPECT_EQ(findByText(bar, "搜索"), &bar.textField());  // the placeholder shows while it is empty
    EXPECT_FALSE(findById(bar, "cancel"));

    tap(bar);
    ASSERT_TRUE(bar.textField().isEditing());
    EXPECT_TRUE(findById(bar, "cancel"));
    EXPECT_TRUE(typeKeys("l"));
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"李四"});
    EXPECT_TRUE(typeKeys("x"));
    EXPECT_TRUE(rowTexts(results).empty());
    EXPECT_TRUE(pressBackspace());
    EXPECT_TRUE(pressBackspace());
    // Deleting both letters empties the bar, and an empty bar takes the results table off the
    // window instead of showing an empty list.
    EXPECT_FALSE(results.window());  // nothing typed: the full list again
    typeKeys("w");
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"王五"});
    // Return puts the keyboard away and keeps the results.
    EXPECT_TRUE(pressReturn());
    EXPECT_FALSE(bar.textField().isEditing());
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"王五"});

    // Cancel, pressed at its right edge: the section index beside the bar leaves it whole.
    UIView& cancel = bar.cancelButton();
    // The tap lands two points inside the Cancel button's right edge, next to the main table's
    // section index, and must still reach the button.
    tapAt(cancel, {cancel.bounds().width() - 2, cancel.bounds().midY()});
    EXPECT_EQ(bar.text(), "");
    EXPECT_FALSE(results.window());
    EXPECT_FALSE(findById(bar, "cancel"));

    // The back key ends a search as Cancel does, before leaving the screen.
    ::pv::test::search(bar, "zs");
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"张三"});
    // Back first ends the search and keeps this screen, so the full list shows again with its Z
    // row.
    EXPECT_TRUE(pressBack());
    EXPECT_FALSE(results.window());
    EXPECT_FALSE(bar.textField().isEditing());
    EXPECT_EQ(rowTexts(table(), 25), std::vector<std::string>{"张三"});
}

// Switching segments hides the results table. Switching back restores both the results and the
// editing state, so later keys still reach the bar.
TEST_F(ContactListTest, ASearchSwitchedAwayAndBackKeepsTakingTheKeys) {
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{{"三", "张"}, {"四", "李"}, {"五", "王"}})
        addPerson({first, last, "", "", {}, {}, {}});
    open();
    UISearchBar& bar = *screen_->searchBar();
    UITableView& results = *screen_->searchDisplayController()->searchResultsTableView();
    ::pv::test::search(bar, "l");
    ASSERT_EQ(rowTexts(results), std::vector<std::string>{"李四"});

    ASSERT_TRUE(selectSegment(*screen_->segmentedControl(), "Parlavox"));
    EXPECT_FALSE(results.window());
    ASSERT_TRUE(selectSegment(*screen_->segmentedControl(), "全部"));
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"李四"});
    EXPECT_TRUE(bar.textField().isEditing());
    // Backspace removes the "l", and the typed "w" then matches only the name whose pinyin starts
    // with w.
    EXPECT_TRUE(pressBackspace());
    EXPECT_TRUE(typeKeys("w"));
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"王五"});
}

// Drives the real desktop window through Qt events rather than the test's tap helpers. A click at
// the bar's centre starts editing, and typed initials filter as they do on the phone.
TEST_F(ContactListTest, InTheDesktopWindowAClickOnTheSearchBarAndTypedInitialsFilterTheList) {
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{{"三", "张"}, {"四", "李"}, {"山", "王"}})
        addPerson({first, last, "", "", {}, {}, {}});
    open();
    ensureQtApplication();
    PhoneWindow phone{PhoneWindow::Actions{}};
    UITableView& results = *screen_->searchDisplayController()->searchResultsTableView();
    qtClick(phone, windowCentreOf(*screen_->searchBar()));
    qtType(phone, "ws");
    ui_->settle();
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"王山"});
    // Backspace then "s" rebuilds "ws", so the single result stays the same.
    qtKey(phone, Qt::Key_Backspace);
    qtType(phone, "s");
    ui_->settle();
    EXPECT_EQ(rowTexts(results), std::vector<std::string>{"王山"});
    // Escape ends the search as Cancel does: the results leave the window and the bar empties.
    qtKey(phone, Qt::Key_Escape);
    EXPECT_FALSE(results.window());
    EXPECT_EQ(screen_->searchBar()->text(), "");
}

// The registered view lists the assistant first, then friends linked to contacts, with online
// friends ahead of the rest. A friend whose owner is not among the added persons does not appear.
TEST_F(ContactListTest, TheRegisteredViewStartsWithTheAssistantThenOnlineFriends) {
    // The spaced number still matches the stored friend of 13900139005, so numbers are compared
    // without their spaces.
    const ABRecordID wang = addPerson({"五", "王", "", "", {{"139 0013 9005", kABPersonPhoneMobileLabel}}, {}, {}});
    const ABRecordID li = addPerson({"四", "李", "", "", {{"13900139004", kABPersonPhoneMobileLabel}}, {}, {}});
    const ABRecordID gone = 9999;
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900139005", wang, 10005, "8001005"),
                                             storedFriend("13900139004", li, 10004, "8001004"),
                                             storedFriend("13900139009", gone, 10009, "8001009")});
    // Only 10005 starts online, so its contact comes before 李四 even though li sorts before wang.
    shell_->online[10005] = true;
    open();
    showRegistered();
    EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{kAssistantName, "王五", "李四"}));
    // The assistant row is 50 points high, and this view has no table header view.
    EXPECT_EQ(table().rectForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0)).height(), 50);
    EXPECT_EQ(table().tableHeaderView(), nullptr);
    // Presence events re-sort at once. 10004 is now online and 10005 is offline, which swaps the
    // two friends.
    postPresence(10004, true);
    postPresence(10005, false);
    EXPECT_EQ(rowTexts(table()), (std::vector<std::string>{kAssistantName, "李四", "王五"}));

    EXPECT_EQ(cellAt(table(), 0, 0)->className(), "BuddyInviteItemTableCell");
    auto* call = dynamic_cast<UICallButtonExtend*>(cellAt(table(), 0, 0)->accessoryView().get());
    ASSERT_NE(call, nullptr);
    tap(*call);
    // The assistant's call button dials kAssistantNumber and passes kOwnAddrAccount as the call's
    // meta.
    ASSERT_EQ(shell_->dials.calls.size(), 1u);
    EXPECT_EQ(shell_->dials.calls[0].number, kAssistantNumber);
    EXPECT_EQ(shell_->dials.calls[0].meta, std::optional<std::string>(kOwnAddrAccount));

    tapRow(table(), 0, 0);
    // One unit of UI time lets the push finish before topViewController is read.
    ui_->advance(1);
    auto* assistant = dynamic_cast<BuddyDetailViewController*>(navigation_->topViewController());
    ASSERT_NE(assistant, nullptr);
    // Tapping the assistant row opens the buddy detail screen with calling allowed and the
    // assistant's number as the line.
    EXPECT_TRUE(assistant->isAllowMakeCall());
    EXPECT_EQ(assistant->wbFriend().lineNumber, Value(kAssistantNumber));
}

// A push-capable friend counts as online only while the shell reports a connection. With
// friend-presence push off, every friend counts as online.
TEST_F(ContactListTest, TheRegisteredViewIsSortedAgainWhenTheConnectionOrPresencePushChanges) {
    const ABRecordID wang = addPerson({"五", "王", "", "", {{"13900139005", kABPersonPhoneMobileLabel}}, {}, {}});
    const ABRecordID li = addPerson({"四", "李", "", "", {{"13900139004", kABPersonPhoneMobileLabel}}, {}, {}});
    // 王五's client takes push: online while the line and the chat connection are up.
    CommunityBuddy takesPush = storedFriend("13900139005", wang, 10005, "8001005");
    // isSupportPush set to 1 makes 10005 online with no presence of its own, so its contact leads
    // from the start.
    takesPush.isSupportPush = 1;
    WeiboBuddyMgr(db_).insertWeiboBuddyList({takesPush, storedFriend("13900139004", li, 10004, "8001004")});
    open();
    showRegistered();
    const std::vector<std::string> onlineFirst{kAssistantName, "王五", "李四"};
    const std::vector<std::string> byName{kAssistantName, "李四", "王五"};
    ASSERT_EQ(rowTexts(table()), onlineFirst);
    auto* call = dynamic_cast<UICallButtonExtend*>(cellAt(table(), 0, 1)->accessoryView().get());
    ASSERT_NE(call, nullptr);
    EXPECT_TRUE(call->isEnabled());

    // The line or the chat connection goes: nobody is online.
    shell_->connected = false;
    // With connected cleared, the connect event re-sorts by name, because nobody counts as online.
    // Setting it again restores the online-first order.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_SERVER_CONNECT);
    EXPECT_EQ(rowTexts(table()), byName);
    shell_->connected = true;
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_SERVER_CONNECT);
    EXPECT_EQ(rowTexts(table()), onlineFirst);

    // Friend-presence push switched off: everybody counts as online.
    shell_->presencePush = false;
    // The presence event carrying isPushFriendPresence false makes everyone count as online, which
    // again gives name order.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                             Dictionary{{"isPushFriendPresence", false}});
    EXPECT_EQ(rowTexts(table()), byName);
}

// Forty names under Z let the full list scroll far down. The one-row registered view must still
// show its assistant row after the switch.
TEST_F(ContactListTest, InTheWindowTheRegisteredViewShowsItsRowsAfterTheFullListWasScrolledDown) {
    for (int i = 0; i < 40; ++i) addPerson({"名" + std::to_string(i), "张", "", "", {}, {}, {}});
    open();
    ensureQtApplication();
    PhoneWindow window{PhoneWindow::Actions{}};
    // A wheel of 100 at the table's centre has to leave the offset beyond 1000 points, or the
    // scenario is not reached.
    qtWheel(window, windowCentreOf(table()), 100);
    ASSERT_GT(table().contentOffset().y, 1000);

    UIView& segments = *screen_->segmentedControl();
    // The click at a quarter of the control's width has to select the registered view, as the
    // single assistant row then confirms.
    qtClick(window, windowPointOf(segments, {segments.bounds().width() / 4, segments.bounds().midY()}));
    ui_->settle();
    ASSERT_EQ(table().numberOfRowsInSection(0), 1);
    auto assistant = table().cellForRowAtIndexPath(NSIndexPath::indexPathForRow(0, 0));
    // When the row has no cell, the message prints the offset that hid it.
    ASSERT_NE(assistant, nullptr) << "offset " << table().contentOffset().y;
    EXPECT_EQ(assistant->textLabel()->text(), kAssistantName);
}

// A contact with several online friends offers a sheet of their numbers. One online friend is
// dialled directly. A contact with no online friend gets a disabled button.
TEST_F(ContactListTest, TheCallButtonDialsTheOneOnlineFriendOrAsksAmongSeveral) {
    // The second number has punctuation and no label, yet it still matches friend 10007.
    const ABRecordID both = addPerson({"六", "赵", "", "",
                                       {{"13900139006", kABPersonPhoneMobileLabel}, {"(139)0013-9007", std::nullopt}},
                                       {}, {}});
    const ABRecordID offline = addPerson({"七", "钱", "", "", {{"13900139008", kABPersonPhoneMobileLabel}}, {}, {}});
    // 10007's client takes push: online with no presence of its own.
    CommunityBuddy takesPush = storedFriend("13900139007", both, 10007, "8001007");
    takesPush.isSupportPush = 1;
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900139006", both, 10006, "8001006"), takesPush,
                                             storedFriend("13900139008", offline, 10008, "8001008")});
    // Only 10006 has a presence, and 10007 counts as online through push. That gives 赵六 two online
    // friends and 钱七 none.
    shell_->online = {{10006, true}};
    open();
    // Searches every section of the full list for the row with this name and returns its call
    // button, or null when no row has the name.
    const auto button = [&](const std::string& name) -> UICallButtonExtend* {
        for (int s = 0; s < table().numberOfSections(); ++s)
            for (int r = 0; r < table().numberOfRowsInSection(s); ++r)
                if (auto cell = cellAt(table(), s, r); cell->textLabel()->text() == name)
                    return dynamic_cast<UICallButtonExtend*>(cell->accessoryView().get());
        return nullptr;
    };
    ASSERT_NE(button("钱七"), nullptr);
    // The buttons keep clear of the section index at the right edge.
    const CGRect inTable = table().convertRectFromView(button("钱七")->bounds(), button("钱七"));
    EXPECT_LE(inTable.maxX(), table().bounds().maxX() - UITableView::kSectionIndexWidth);
    EXPECT_FALSE(button("钱七")->isEnabled());
    EXPECT_NE(findByImage(*button("钱七"), "dial_disable.png"), nullptr);

    tap(*button("赵六"));
    // Two online friends bring up an action sheet. Index 1 holds 13900139007 and index 2 is
    // Cancel.
    auto sheet = topActionSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->title(), "拨打 \"赵六\" Parlavox免费电话");
    EXPECT_EQ(sheet->buttonTitleAtIndex(1), "13900139007");
    EXPECT_EQ(sheet->buttonTitleAtIndex(2), "取消");
    // Choosing the number dials the friend's line number, 8001007, not the phone number.
    ASSERT_TRUE(answerPanel("13900139007"));
    ASSERT_EQ(shell_->dials.calls.size(), 1u);
    EXPECT_EQ(shell_->dials.calls[0].number, "8001007");

    // Once 10006 is offline only 10007 remains online, so the tap dials 8001007 with no sheet.
    shell_->online[10006] = false;
    tap(*button("赵六"));
    EXPECT_EQ(topActionSheet(), nullptr);
    ASSERT_EQ(shell_->dials.calls.size(), 2u);
    EXPECT_EQ(shell_->dials.calls[1].number, "8001007");
    EXPECT_EQ(shell_->dials.calls[1].meta, std::optional<std::string>(kOwnAddrAccount));

    // From the search results too.
    search("zl");
    auto results = screen_->searchDisplayController()->searchResultsTableView();
    auto* found = dynamic_cast<UICallButtonExtend*>(cellAt(*results, 0, 0)->accessoryView().get());
    ASSERT_NE(found, nullptr);
    // A button in the search results carries an index path with section -1.
    EXPECT_EQ(found->indexPath()->section(), -1);
    // The results have no index: their buttons sit at the edge.
    EXPECT_GT(results->convertRectFromView(found->bounds(), found).maxX(),
              results->bounds().maxX() - UITableView::kSectionIndexWidth);
    tap(*found);
    // The results button dials as the list buttons do.
    EXPECT_EQ(shell_->dials.calls.size(), 3u);
}

// Friends are linked to the contacts that hold their numbers again after a restart. This covers a
// friend the server adds and a stored friend with no owner, and after the download all three
// appear in the registered view.
TEST_F(ContactListTest, FriendsAreLinkedToTheContactsHoldingTheirNumbersAfterARestart) {
    const ABRecordID jia = addPerson({"一", "甲", "", "", {{"13900000041", kABPersonPhoneMobileLabel}}, {}, {}});
    const ABRecordID yi = addPerson({"二", "乙", "", "", {{"13900000042", kABPersonPhoneMobileLabel}}, {}, {}});
    addPerson({"三", "丙", "", "", {{"13900000043", kABPersonPhoneMobileLabel}}, {}, {}});
    // Kept from an earlier run: a friend linked to its contact, and one linked to nobody.
    WeiboBuddyMgr(db_).insertWeiboBuddyList(
        {storedFriend("13900000041", jia, 30041, "8041"), storedFriend("13900000043", -1, 30043, "8043")});
    // The server has a new friend since.
    account_.answer("/friend/get_friends",
                    accountServerJson(R"({"friend_version":2,"next_position":0,"friends":[{"weibo_type":"addr","weibo_uid":")" +
                                      md5HexDigestBase64("13900000042") +
                                      R"(","category":"added","person_info":{"screen_name":"乙二"},"kv_id":30042,"line_number":"8042"}]})"));
    open();
    // The download is complete once the stored friend version reaches the server's friend_version
    // of 2.
    ASSERT_TRUE(waitFor([&] { return UserDefaults::standard().stringForKey("addr_friend_version") == "2"; }));
    ui_->settle();
    const auto stored = WeiboBuddyMgr(db_).queryWeiboBuddy(std::string("addr"), md5HexDigestBase64("13900000042"));
    ASSERT_TRUE(stored);
    // The new friend is stored with the record id of the contact that holds 13900000042.
    EXPECT_EQ(stored->abUid, yi);
    showRegistered();
    auto rows = rowTexts(table());
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), kAssistantName);
    // No friend here has a presence, so their order after the assistant is sorted before
    // comparing. The unlinked friend of 13900000043 is listed under its contact.
    std::sort(rows.begin() + 1, rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{kAssistantName, "丙三", "乙二", "甲一"}));
}

TEST_F(ContactListTest, TheLastFriendTheServerRemovesLeavesTheScreenAndCannotBeCalled) {
    const ABRecordID jia = addPerson({"一", "甲", "", "", {{"13900000041", kABPersonPhoneMobileLabel}}, {}, {}});
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900000041", jia, 30041, "8041")});
    shell_->online[30041] = true;
    // The server reports the only stored friend with category removed.
    account_.answer("/friend/get_friends",
                    accountServerJson(R"({"friend_version":2,"next_position":0,"friends":[{"weibo_type":"addr","weibo_uid":")" +
                                      md5HexDigestBase64("13900000041") + R"(","category":"removed"}]})"));
    open();
    ASSERT_TRUE(waitFor([&] { return UserDefaults::standard().stringForKey("addr_friend_version") == "2"; }));
    ui_->settle();
    // The contact stays in the full list under J but has no call button, and the registered view
    // keeps only the assistant.
    EXPECT_EQ(rowTexts(table(), 9), std::vector<std::string>{"甲一"});  // J
    EXPECT_EQ(cellAt(table(), 9, 0)->accessoryView(), nullptr) << "no call button";
    showRegistered();
    EXPECT_EQ(rowTexts(table()), std::vector<std::string>{kAssistantName});
}

// Only mobile numbers lead to friends. The landline finds none, so the person screen gets one
// friend, named by its bare number and carrying its line number.
TEST_F(ContactListTest, ARowOpensThePersonWithTheFriendsOfItsMobileNumbers) {
    const ABRecordID id = addPerson({"八", "孙", "", "",
                                     {{"139-0013-9010", kABPersonPhoneMobileLabel}, {"010 1234 5678", std::nullopt}},
                                     {}, {}});
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900139010", id, 10010, "8001010")});
    open();
    tapRow(table(), 18, 0);  // S
    ui_->advance(1);
    auto* person = dynamic_cast<SSPersonViewController*>(navigation_->topViewController());
    ASSERT_NE(person, nullptr);
    ASSERT_EQ(person->communityBuddyData().size(), 1u);
    EXPECT_EQ(person->communityBuddyData()[0].name, std::optional<std::string>("13900139010"));
    EXPECT_EQ(person->communityBuddyData()[0].linenumber, std::optional<std::string>("8001010"));
}

// Two contacts hold the same number in different spellings. The friend-key map keeps the first
// contact, and the dial-pad map, keyed by the bare number, ends up with the second.
TEST_F(ContactListTest, ASharedNumberBelongsToTheFirstContactForFriendsAndTheLastForTheDialPad) {
    const ABRecordID first = addPerson({"甲", "陈", "", "", {{"13900139011", kABPersonPhoneMobileLabel}}, {}, {}});
    const ABRecordID second = addPerson({"乙", "陈", "", "", {{"139 0013 9011", kABPersonPhoneMobileLabel}}, {}, {}});
    open();
    EXPECT_EQ(screen_->allPhoneKeyAndAb().at(md5HexDigestBase64("13900139011")), std::to_string(first));
    EXPECT_EQ(shell_->allPhoneNumberAndAbId()["13900139011"], Value(second));
}

// A stored friend makes each rebuild upload. Adding a person from outside the screen refills the L
// section, sends update_friends and logs the change.
TEST_F(ContactListTest, AnAddressBookChangeElsewhereRebuildsTheListsAndUploads) {
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900139012", 1, 10012, "8001012")});
    open();
    // Uploads made at open are counted first, so only later ones are compared.
    const auto before = requestsTo("/friend/update_friends").size();
    addPerson({"丙", "林", "", "", {{"13900139013", kABPersonPhoneMobileLabel}}, {}, {}});
    ASSERT_TRUE(waitFor([&] { return sectionNames(11) == std::vector<std::string>{"林丙"}; }));
    ASSERT_TRUE(waitFor([&] { return requestsTo("/friend/update_friends").size() > before; }));
    EXPECT_TRUE(log_.contains("!!!!!Address Book Changed!"));
}

TEST_F(ContactListTest, APresenceWhoseSenderIsNoServiceIdIsLoggedAndIgnored) {
    open();
    // The sender "admin" is not a service id, and the presence is logged with that name.
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_PRESENCE, nullptr,
                                             Dictionary{{"fromUsr", "admin"}, {"isOnline", true}});
    EXPECT_TRUE(log_.contains("a presence from \"admin\", which is no service id"));
}

// After the first download, the two friend messages bring exactly one more download. It starts
// from an empty position, and settling adds none.
TEST_F(ContactListTest, APushOfChangedAddressBookFriendsDownloadsFromTheStart) {
    open();
    // Opening the screen makes the first download.
    ASSERT_TRUE(waitFor([&] { return requestsTo("/friend/get_friends").size() == 1; }));
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr, Dictionary{{"friends_update_community", true}});
    NotificationCenter::defaultCenter().post(PN_CHTCLT_EVENT_MESSAGE, nullptr, Dictionary{{"friends_update_addr", true}});
    ASSERT_TRUE(waitFor([&] { return requestsTo("/friend/get_friends").size() == 2; }));
    EXPECT_EQ(requestsTo("/friend/get_friends").back().at("position"), "");
    ui_->settle();
    EXPECT_EQ(requestsTo("/friend/get_friends").size(), 2u);
}

TEST_F(ContactListTest, AddingAPersonRebuildsTheListHalfASecondAfterItIsSaved) {
    // With a friend known, every rebuild of the lists uploads the difference.
    WeiboBuddyMgr(db_).insertWeiboBuddyList({storedFriend("13900139012", 1, 10012, "8001012")});
    const auto uploads = [&] { return requestsTo("/friend/update_friends").size(); };
    open();
    // One upload comes from open.
    ASSERT_TRUE(waitFor([&] { return uploads() == 1; }));
    // The downloads on coming back to the screen fail: only the rebuilds upload.
    account_.answer("/friend/get_friends", accountServerError(50000, "down"));
    // The right bar button opens the new-person editor over the screen.
    ASSERT_TRUE(tapBarItem(ui_->window(), *screen_->navigationItem().rightBarButtonItem()));
    ui_->advance(1);
    auto* editor = screenOnWindow<ABNewPersonViewController>(ui_->window());
    ASSERT_NE(editor, nullptr);
    auto* last = dynamic_cast<UITextField*>(findByText(*editor->view(), "姓氏"));
    ASSERT_NE(last, nullptr);
    typeText(*last, "Baker");
    // Saving with the last name Baker closes the editor and returns to the contacts screen.
    ASSERT_TRUE(finishNewPerson(ui_->window(), true));
    // Saving changes the address book, which rebuilds the lists at once.
    ui_->advance(0.2);
    EXPECT_EQ(navigation_->topViewController(), screen_.get());
    EXPECT_EQ(sectionNames(1), std::vector<std::string>{"Baker"});
    ASSERT_TRUE(waitFor([] { return PVHTTPRequest::sharedQueue().operationCount() == 0; }));
    // The immediate rebuild makes the second upload, which is counted once the HTTP queue is
    // empty.
    EXPECT_EQ(uploads(), 2u);
    ui_->advance(0.5);
    // Half a second after the save a second rebuild makes the third upload. The B section is
    // unchanged by it.
    ASSERT_TRUE(waitFor([&] { return uploads() == 3; })) << "rebuilt again half a second after the save";
    EXPECT_EQ(sectionNames(1), std::vector<std::string>{"Baker"});
}

}  // namespace
}  // namespace pv::test
