// Two phones whose users hold each other in their address books, and so
// each other in their Parlavox lists, through the whole local service: a call
// either way shows the friend's name, not the number, on both call screens
// and in both call logs. This process's phone is 王芳's; 李松's is a second
// phone in a process of its own.
#include <fstream>
#include <sstream>

#include "account/parlavox_api.h"
#include "app/call_view_controller.h"
#include "app/sip_call_control.h"
#include "app/support/in_call_hands.h"
#include "app/support/local_service_app_fixture.h"
#include "app/support/second_phone.h"
#include "db/call_log_mgr.h"
#include "json/string_json_parsing.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/vcard.h"
#include "platform/audio/audio_unit.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/front_screen.h"
#include "ui/extensions/call_button_extend.h"
#include "voip/sip_notifications.h"

namespace pv::test {
namespace {

constexpr const char* kMyMobile = "13800000011";      // 王芳, this phone
constexpr const char* kFriendMobile = "13800000012";  // 李松, the second phone

std::string vCard(const char* family, const char* given, const char* mobile) {
    return std::string("BEGIN:VCARD\r\nVERSION:3.0\r\nN:") + family + ";" + given + ";;;\r\nFN:" + family + given +
           "\r\nTEL;TYPE=CELL:" + mobile + "\r\nEND:VCARD\r\n";
}

class FriendNamesTest : public LocalServiceAppFixture {
protected:
    void SetUp() override {
        LocalServiceAppFixture::SetUp();
        audio::useFileBackend({});
    }
    void TearDown() override {
        friend_.reset();
        LocalServiceAppFixture::TearDown();
    }
    CallViewController& callScreen() { return *app().callViewController(); }
    bool callScreenUp() { return frontLayerController(window()) == app().callViewController().get(); }
    std::optional<CallLog> newestCall() { return CallLogMgr(app().appDb()).queryTopOneRecord(); }
    // The first line the second phone said since the mark that begins with the text; empty when none.
    std::string friendSaid(std::size_t mark, const std::string& prefix) {
        const auto& all = friend_->lines();
        for (std::size_t i = mark; i < all.size(); ++i)
            if (all[i].rfind(prefix, 0) == 0) return all[i];
        return {};
    }
    // The second phone reported a call in the state since the mark.
    bool friendReported(std::size_t mark, int state) {
        const auto& all = friend_->lines();
        for (std::size_t i = mark; i < all.size(); ++i) {
            std::istringstream words(all[i]);
            std::string kind;
            int id = -1, reported = -1;
            if (words >> kind >> id >> reported && kind == "call" && reported == state) return true;
        }
        return false;
    }
    // The call (the nth of the test) has ended here and there: both screens
    // gone, both logs written.
    void endedOnBothSides(std::size_t mark, std::size_t nth) {
        ASSERT_TRUE(waitFor([&] { return callStateReports(PJSIP_INV_STATE_DISCONNECTED) >= nth; },
                            std::chrono::seconds(30)))
            << diagnostics();
        advance(1.1);  // this screen goes a second after the call
        EXPECT_FALSE(callScreenUp());
        // This phone's main loop runs while the other is waited for.
        const std::string logged = "calllog " + std::to_string(nth) + " ";
        ASSERT_TRUE(waitFor([&] { return !friendSaid(mark, logged).empty() && !friendSaid(mark, "screen down 0").empty() &&
                                         friend_->lastOf("screen ") == "screen down 0"; },
                            std::chrono::seconds(30)))
            << diagnostics();
    }
    std::string diagnostics() {
        std::string out = service_->diagnostics() + "\nsecond phone:";
        if (friend_)
            for (const auto& l : friend_->lines()) out += " [" + l + "]";
        return out;
    }

    std::unique_ptr<SecondPhone> friend_;
};

TEST_F(FriendNamesTest, AFriendsCallsEitherWayShowTheNameOnBothScreensAndInBothLogs) {
    const std::string friendReply = signUpAtService(kFriendMobile);
    const std::string myReply = signUpAtService(kMyMobile);
    const std::string myLine = JSONValue(myReply).value_or(Value())["line_number"].string();
    const std::string friendLine = JSONValue(friendReply).value_or(Value())["line_number"].string();

    // 李松's phone, with 王芳 in its address book.
    Dictionary settings = service_->programSettings();
    settings.set("userInfo", friendReply);
    settings.set("kv_reg_mobile_number", kFriendMobile);
    settings.set("contacts", vCard("王", "芳", kMyMobile));
    const auto logs = home_.path() / "second-phone";
    std::filesystem::create_directories(logs);
    friend_ = std::make_unique<SecondPhone>("li-song", settings, logs);
    ASSERT_TRUE(friend_->waitForPrefix("reg 200", std::chrono::seconds(60))) << diagnostics();

    // This phone, with 李松 in its address book.
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(myReply));
    setSetting("kv_reg_mobile_number", kMyMobile);
    const auto book = home_.path() / "contacts.vcf";
    std::ofstream(book) << vCard("李", "松", kFriendMobile);
    Error error;
    ASSERT_EQ(ABAddressBookImportVCardFile(ABAddressBookCreate(nullptr), book, &error), 1)
        << error.localizedDescription();
    launch();
    ASSERT_TRUE(waitFor([&] { return app().isConnected(); }, std::chrono::seconds(30))) << diagnostics();

    // Each knows the other as a friend who uses the service.
    ASSERT_TRUE(waitForServiceFriend(kFriendMobile)) << diagnostics();
    ASSERT_TRUE(waitFor([&] { return !friendSaid(0, "buddies 1").empty(); }, std::chrono::seconds(30)))
        << diagnostics();

    // 李松 calls 王芳: her ringing screen names him, his calling screen names her.
    std::size_t mark = friend_->lines().size();
    friend_->send("dial " + myLine);
    ASSERT_TRUE(waitFor([&] { return callScreenUp(); }, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(callScreen().lcd()->text(), "李松");
    ASSERT_TRUE(waitFor([&] { return !friendSaid(mark, "shown ").empty(); }, std::chrono::seconds(30)))
        << diagnostics();
    EXPECT_EQ(friendSaid(mark, "shown "), "shown 王芳");
    tapAnswer(callScreen());
    ASSERT_TRUE(waitForCallState(PJSIP_INV_STATE_CONFIRMED)) << diagnostics();
    tapEndCall();
    endedOnBothSides(mark, 1);
    ASSERT_TRUE(newestCall());
    EXPECT_EQ(newestCall()->type, CallLog::kTypeIncoming);
    EXPECT_EQ(newestCall()->displayName(), "李松");
    EXPECT_EQ(friend_->lastOf("calllog "), "calllog 1 1 王芳");

    // 王芳 calls 李松 with his free-call button: both screens again, and both logs.
    mark = friend_->lines().size();
    ASSERT_TRUE(selectSegment(*contacts().segmentedControl(), "Parlavox"));
    settle();
    UITableView& table = *contacts().tableView();
    ASSERT_EQ(rowTexts(table), (std::vector<std::string>{"语音小秘书", "李松"}));
    auto* button = dynamic_cast<UICallButtonExtend*>(cellAt(table, 0, 1)->accessoryView().get());
    ASSERT_NE(button, nullptr);
    tap(*button);
    ASSERT_TRUE(waitFor([&] { return callScreenUp(); }, std::chrono::seconds(30))) << diagnostics();
    // (The name line is set afresh from this call's record, which the call log checks below.)
    EXPECT_EQ(callScreen().lcd()->text(), "李松");
    ASSERT_TRUE(waitFor([&] { return !friendSaid(mark, "shown ").empty(); }, std::chrono::seconds(30)))
        << diagnostics();
    EXPECT_EQ(friendSaid(mark, "shown "), "shown 王芳");
    friend_->send("answer");
    // Up on both sides before the answering side ends it.
    ASSERT_TRUE(waitFor([&] {
        return callStateReports(PJSIP_INV_STATE_CONFIRMED) == 2 && friendReported(mark, PJSIP_INV_STATE_CONFIRMED);
    }, std::chrono::seconds(30))) << diagnostics();
    friend_->send("hangup");
    endedOnBothSides(mark, 2);
    ASSERT_TRUE(newestCall());
    EXPECT_EQ(newestCall()->type, CallLog::kTypeOutgoing);
    EXPECT_EQ(newestCall()->displayName(), "李松");
    EXPECT_EQ(newestCall()->phoneNumber, std::optional<std::string>(friendLine));
    EXPECT_EQ(friend_->lastOf("calllog "), "calllog 2 2 王芳");
}

}  // namespace
}  // namespace pv::test
