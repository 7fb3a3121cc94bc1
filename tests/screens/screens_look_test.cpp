// What the contacts tab and the three detail screens look like in the
// desktop window, each compared with its committed picture.
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/builtin_assistant.h"
#include "screens/contact_list_view_controller.h"
#include "screens/ss_person_view_controller.h"
#include "screens/ss_unknown_person_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "support/window/screenshot.h"

namespace pv::test {
namespace {

// Call lines shared by the contact-detail and unknown-number pictures. There are three because the
// contact header makes room for call lines only when there are several, so these pictures include
// that taller layout.
const std::vector<std::string> kCallLines = {"拨出电话    2026-12-13", "10:00:00    01分01秒", "11:30:00    00分05秒"};

// Each screen here makes friend-list requests, so the constructor gives both paths fixed replies.
// The list comes back empty at version 1, and an upload gets version 1 back, so any friend a
// picture shows is one the test put in itself.
class ScreensLook : public ScreenFixture {
protected:
    ScreensLook() {
        account_.answer("/friend/get_friends", accountServerJson(R"({"friend_version":1,"next_position":0,"friends":[]})"));
        account_.answer("/friend/update_friends", accountServerJson(R"({"friend_version":1})"));
    }
    // Settling pending UI work and then forcing layout before rendering makes the picture show the
    // finished layout. The name picks the committed picture under "screens" that the render must
    // match.
    void look(const std::string& name) {
        ui_->settle();
        ui_->window().layoutIfNeeded();
        expectLooksLike(renderScreen(), "screens", name);
    }
    // Adds a person with two phones (one labelled mobile, one unlabelled), one mail address, an
    // organisation and a note. It returns the new record id so a friend record can point back to
    // this person.
    ABRecordID zhangSan() {
        return addPerson({"三", "张", "Parlavox", "老同学",
                          {{"138 0013 8000", kABPersonPhoneMobileLabel}, {"010-6234-5678", std::nullopt}},
                          {{"zhang@example.org", std::nullopt}},
                          {}});
    }
    // The friend's uid is the hash of its number, the same form the account server uses. abUid
    // ties it to the address-book person, and kvId is the key the shell's online map and the
    // presence checks use.
    CommunityBuddy friendOf(const std::string& number, ABRecordID owner, int kvId) {
        CommunityBuddy b;
        b.wType = "addr";
        b.wUid = md5HexDigestBase64(number);
        b.name = number;
        b.screenName = "friend";
        b.kvId = kvId;
        b.linenumber = "8001002";
        b.abUid = owner;
        return b;
    }
};

// Marking 10002 online before the screen opens means the free-call row is drawn online in the
// picture.
TEST_F(ScreensLook, TheContactDetailWithCallLinesAndAnOnlineFriend) {
    const ABRecordID id = zhangSan();
    shell_->online[10002] = true;
    showInNavigation(std::make_shared<SSPersonViewController>(ABContact::contactWithRecordID(id)->record(),
                                                              std::vector<CommunityBuddy>{friendOf("13800138000", id, 10002)},
                                                              kCallLines));
    look("person-detail");
}

// With no friends, the first section holds the invitation row where a free-call row would
// otherwise be.
TEST_F(ScreensLook, TheContactDetailInvitingAContact) {
    showInNavigation(std::make_shared<SSPersonViewController>(ABContact::contactWithRecordID(zhangSan())->record(),
                                                              std::vector<CommunityBuddy>{}));
    look("person-invite");
}

TEST_F(ScreensLook, TheUnknownNumber) {
    auto screen = std::make_shared<SSUnknownPersonViewController>(UITableViewStyle::Grouped, kCallLines);
    screen->setPersonName("13912345678");
    screen->setLineNumber("13912345678");
    showInNavigation(screen);
    look("unknown-number");
}

TEST_F(ScreensLook, TheAssistantsDetail) {
    auto screen = std::make_shared<BuddyDetailViewController>(builtinAssistantFriend(kAssistantNumber));
    screen->setIsAllowMakeCall(true);
    showInNavigation(screen);
    look("buddy-detail");
}

// The extra people have surnames in Chinese, Latin letters and a digit, so the all-contacts
// picture shows several letter sections. The registered view depends on the friend record inserted
// below.
TEST_F(ScreensLook, TheContactsTabAllContactsRegisteredAndSearching) {
    const ABRecordID id = zhangSan();
    for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
             {"四", "李"}, {"五", "王"}, {"", "Alice"}, {"oe", "Zhou"}, {"号", "8"}})
        addPerson({first, last, "", "", {{"13900139000", kABPersonPhoneMobileLabel}}, {}, {}});
    // The friend goes straight into the database, because the scripted server reply carries no
    // friends.
    WeiboBuddyMgr(db_).insertWeiboBuddyList({friendOf("13800138000", id, 10002)});
    shell_->online[10002] = true;
    auto contacts = std::make_shared<ContactListViewController>();
    showInNavigation(contacts);
    look("contacts-all");
    ASSERT_TRUE(selectSegment(*contacts->segmentedControl(), "Parlavox"));
    look("contacts-registered");
    ASSERT_TRUE(selectSegment(*contacts->segmentedControl(), "全部"));
    search(*contacts->searchBar(), "zs");
    look("contacts-search");
}

}  // namespace
}  // namespace pv::test
