// The contacts tab of the whole phone against the whole local service, as
// a user meets it: an address book imported from a vCard file, the friend
// synchronisation with the account server, a friend who uses the service
// shown with a free-call button, the pinyin search, the detail screen, and
// a free call that reaches the friend's phone with the address-book
// account meta.
#include "account/parlavox_api.h"
#include "app/support/local_service_app_fixture.h"
#include "chat/client/chtclt.h"
#include "foundation/extensions/string_additions.h"
#include "json/string_json_parsing.h"
#include "peers/sip_peer/sip_peer.h"
#include "platform/addressbook/vcard.h"
#include "platform/services/user_defaults.h"
#include "screens/ss_person_view_controller.h"

namespace pv::test {
namespace {

constexpr const char* kMyMobile = "13800000001";
constexpr const char* kFriendMobile = "13800000002";

class ContactsJourneyTest : public LocalServiceAppFixture {
protected:
    void TearDown() override {
        friendPhone_.reset();
        LocalServiceAppFixture::TearDown();
    }
    Value signUp(const std::string& mobile) {
        lastReply_ = signUpAtService(mobile);
        return JSONValue(lastReply_).value_or(Value());
    }
    std::string diagnostics() { return service_->diagnostics() + (friendPhone_ ? friendPhone_->log() : ""); }

    std::unique_ptr<SipPeer> friendPhone_;
    std::string lastReply_;
};

TEST_F(ContactsJourneyTest, ImportSynchroniseSearchOpenAndCallAFriend) {
    // The friend uses the service; the user signs up and imports an address
    // book holding the friend's number among others.
    const Value buddy = signUp(kFriendMobile);
    ASSERT_TRUE(buddy.isDictionary()) << buddy.debugDescription();
    ASSERT_TRUE(signUp(kMyMobile).isDictionary());
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(lastReply_));
    Error error;
    ASSERT_EQ(ABAddressBookImportVCardFile(ABAddressBookCreate(nullptr),
                                           sourceDir() / "tests/app/fixtures/contacts.vcf", &error), 5)
        << error.localizedDescription();

    launch();
    ASSERT_TRUE(tabBar());
    EXPECT_EQ(tabBar()->selectedIndex(), 2u);
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); }, std::chrono::seconds(30))) << diagnostics();

    // The upload names the friend's number; the server's newer version
    // brings the friend back as a user of the service.
    ASSERT_TRUE(waitForServiceFriend(kFriendMobile)) << diagnostics();
    const std::string friendKey = md5HexDigestBase64(kFriendMobile);
    EXPECT_EQ(contacts().allAddrFriends().at(friendKey).linenumber,
              std::optional<std::string>(buddy["line_number"].string()));

    // The registered view: the assistant, then the friend's contact with a live call button.
    ASSERT_TRUE(waitFor([&] { return app().chtclt()->isOpen(); }, std::chrono::seconds(30))) << diagnostics();
    ASSERT_TRUE(selectSegment(*contacts().segmentedControl(), "Parlavox"));
    settle();
    UITableView& table = *contacts().tableView();
    ASSERT_EQ(rowTexts(table), (std::vector<std::string>{"语音小秘书", "张三"}));
    auto* button = dynamic_cast<UICallButtonExtend*>(cellAt(table, 0, 1)->accessoryView().get());
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->isEnabled());

    // The search by pinyin initials, in the all-contacts view.
    ASSERT_TRUE(selectSegment(*contacts().segmentedControl(), "全部"));
    search(*contacts().searchBar(), "zs");
    settle();
    auto results = contacts().searchDisplayController()->searchResultsTableView();
    // Latin names count their letters as initials: "SmithZoë" holds z and s too.
    const auto found = rowTexts(*results);
    ASSERT_EQ(std::count(found.begin(), found.end(), "张三"), 1) << found.size();
    EXPECT_EQ(std::count(found.begin(), found.end(), "王五"), 0);
    search(*contacts().searchBar(), "smiley");
    settle();
    EXPECT_EQ(rowTexts(*results).size(), 1u);
    ASSERT_TRUE(cancelSearch(*contacts().searchBar()));
    settle();

    // The detail, and a free call from it.
    friendPhone_ = std::make_unique<SipPeer>(SipPeer::Options::registeredAt(
        service_->callManager(), buddy["line_number"].string(), buddy["line_password"].string()));
    ASSERT_TRUE(friendPhone_->waitForPrefix("reg 200")) << diagnostics();
    tapRow(table, 25, 0);  // Z
    advance(1);
    auto* detail = dynamic_cast<SSPersonViewController*>(contactsNavigation().topViewController());
    ASSERT_NE(detail, nullptr);
    EXPECT_EQ(detail->headerView()->personName(), "三 张");
    ASSERT_EQ(detail->communityBuddyData().size(), 1u);
    EXPECT_NE(findByImage(*cellAt(*detail->tableView(), 0, 0), "free_call_green.png"), nullptr);
    tapRow(*detail->tableView(), 0, 0);
    // The account the service gave the user: its number's key, as friends know it.
    const std::string meta = "addr:" + md5HexDigestBase64(kMyMobile);
    ASSERT_TRUE(friendPhone_->waitFor([&](const std::string& line) {
        return line.rfind("call ", 0) == 0 && line.size() >= meta.size() &&
               line.compare(line.size() - meta.size(), meta.size(), meta) == 0;
    }, std::chrono::seconds(30))) << diagnostics();
}

}  // namespace
}  // namespace pv::test
