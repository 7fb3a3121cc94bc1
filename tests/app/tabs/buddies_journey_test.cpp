// The buddies tab of the whole phone against the whole local service, as a
// user meets it: sign in to the microblog double, the account bound at the
// account server, the buddies synchronised (mutual followers uploaded, the
// list downloaded), a buddy coming online through Prosody, a search by
// pinyin, a remark name, two mutual followers invited, and a call to a
// buddy that reaches the buddy's phone with the microblog account as meta.
#include <sys/stat.h>

#include <sstream>

#include "account/parlavox_api.h"
#include "ui/extensions/call_button_extend.h"

#include "app/support/app_fixture.h"
#include "chat/client/chtclt.h"
#include "db/weibo_buddy_mgr.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "microblog/oauth_controller.h"
#include "peers/kamailio/kamailio_server.h"
#include "peers/local_service/local_accounts.h"
#include "peers/local_service/local_service.h"
#include "peers/local_service/test/form_post.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_peer/sip_peer.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_detail_view_controller.h"
#include "screens/buddy_invite_list_view_controller.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/buddy_modify_remark_view_controller.h"
#include "support/http_ui/web_view_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {
namespace {

constexpr const char* kMyMobile = "13800000001";
constexpr const char* kFriendMobile = "13800000002";
// 李四 on the microblog double, a mutual follower of the tester.
constexpr const char* kFriendMicroblogId = "1864003";

class BuddiesJourneyTest : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        ASSERT_TRUE(KamailioServer::available() && ProsodyServer::available()) << "kamailio and prosody are needed";
        service_ = std::make_unique<LocalService>();
        std::string error;
        ASSERT_TRUE(service_->start(&error)) << error;
        for (const auto& [key, value] : service_->programSettings()) setSetting(key, value);
    }
    void TearDown() override {
        friendPhone_.reset();
        friendChat_.reset();
        AppFixture::TearDown();
        service_.reset();
    }

    Value post(const std::string& path, const std::vector<std::pair<std::string, std::string>>& fields) {
        const auto reply = postForm(service_->accountServer(), path, fields);
        return JSONValue(reply.body).value_or(Value(reply.body));
    }
    Value signUp(const std::string& mobile) {
        post("/auth/get_code", {{"app_key", AccountServerDouble::kAppKey},
                                {"login_account", mobile},
                                {"signature", AccountServerDouble::md5Hex(std::string(AccountServerDouble::kAppKey) +
                                                                          ":" + mobile + ":" +
                                                                          AccountServerDouble::kAppSecret)}});
        return post("/auth/verify_and_bind",
                    {{"login_account", mobile}, {"auth_code", service_->lastCode(mobile).value_or("")}});
    }
    // The friend's phone binds its microblog account, as the friend's buddies tab would.
    void bindFriend(const Value& user) {
        std::map<std::string, std::string> token;
        std::stringstream reply(service_->microblog().issueAccessToken(kFriendMicroblogId));
        for (std::string pair; std::getline(reply, pair, '&');)
            token[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
        const Value bound = post("/register/account_bind",
                                 {{"weibo_type", "sina"},
                                  {"weibo_uid", kFriendMicroblogId},
                                  {"auth_param", "{\"oauth_token\":\"" + token["oauth_token"] +
                                                     "\",\"oauth_token_secret\":\"" + token["oauth_token_secret"] + "\"}"},
                                  {"kv_id", std::to_string(user["kv_id"].toInt64())},
                                  {"check_token", user["check_token"].string()},
                                  {"force_bound", "false"}});
        ASSERT_TRUE(bound.isDictionary()) << bound.debugDescription();
    }

    UINavigationController* buddiesTab() {
        return dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[3].get());
    }
    BuddyListViewController* buddies() {
        return dynamic_cast<BuddyListViewController*>(buddiesTab()->viewControllers().front().get());
    }
    std::string diagnostics() {
        std::string out = "--- the phone's log\n";
        for (const auto& line : logLines())
            if (line.find("SEND:") == std::string::npos && line.find("RECV:") == std::string::npos) out += line + "\n";
        return out + (friendPhone_ ? "--- the friend's phone\n" + friendPhone_->log() : "");
    }

    std::unique_ptr<LocalService> service_;
    std::unique_ptr<SipPeer> friendPhone_;
    std::unique_ptr<Chtclt> friendChat_;
};

TEST_F(BuddiesJourneyTest, SignInBindSynchroniseSearchRemarkInviteAndCall) {
    // Friends' presence comes from the chat server, not from their phones' push support.
    setSetting("isPushFriendPresence", true);
    const Value me = signUp(kMyMobile);
    ASSERT_TRUE(me.isDictionary()) << me.debugDescription();
    ASSERT_TRUE(ParlavoxApi::saveParlavoxUserInfo(JSONRepresentation(me).value()));
    launch();
    ASSERT_NE(tabBar(), nullptr);
    ASSERT_TRUE(waitFor([&] { return app().isConnected() && app().chtclt()->isOpen(); }, std::chrono::seconds(30)))
        << diagnostics();

    // The friend uses the service with the microblog account of 李四, and is online.
    const Value buddy = signUp(kFriendMobile);
    bindFriend(buddy);
    const std::string friendId = std::to_string(buddy["kv_id"].toInt64());
    ChtcltConfiguration chat;
    chat.chatServerHost = service_->chatHost();
    chat.chatServerPort = service_->chatPort();
    friendChat_ = std::make_unique<Chtclt>(chat);
    friendPhone_ = std::make_unique<SipPeer>(SipPeer::Options::registeredAt(
        service_->callManager(), buddy["line_number"].string(), buddy["line_password"].string()));
    ASSERT_TRUE(friendPhone_->waitForPrefix("reg 200")) << diagnostics();

    // 1. Signed out, the tab offers the microblog sign-in.
    EXPECT_TRUE(selectTab(window(), "社区好友"));
    BuddyListViewController& tab = *buddies();
    ASSERT_TRUE(tab.isViewLoaded());
    EXPECT_FALSE(tab.btnLoginBySina()->isHidden());
    EXPECT_FALSE(tab.welcomeLbl()->isHidden());
    EXPECT_TRUE(tab.buddyListTableView()->isHidden());
    EXPECT_EQ(tab.navigationItem().rightBarButtonItem(), nullptr);

    // 2. Sign in on the service's page: the account is bound and the buddies synchronised.
    tap(*tab.btnLoginBySina());
    auto signIn = presented<OAuthController>(window());
    ASSERT_TRUE(signIn);
    const auto pageShows = [&](const std::string& text) {
        return !signIn->webView()->isLoading() &&
               signIn->webView()->stringByEvaluatingJavaScriptFromString("document.body.innerText").find(text) !=
                   std::string::npos;
    };
    ASSERT_TRUE(waitFor([&] { return pageShows("授权 Parlavox"); })) << diagnostics();
    ASSERT_TRUE(submitPageForm(*signIn->webView(), "授权",
                               {{"userId", MicroblogServerDouble::kLoginName}, {"passwd", MicroblogServerDouble::kPassword}}));
    // The PIN is taken; the sign-in screen closes a moment later.
    ASSERT_TRUE(waitFor([&] { return tab.engine()->isAuthorized(); })) << diagnostics();
    advance(1.0);
    ASSERT_TRUE(waitFor([&] { return tab.buddyList().size() == 1; }, std::chrono::seconds(30))) << diagnostics();
    EXPECT_EQ(UserDefaults::standard().stringForKey("kv_community_account"), std::optional<std::string>("sina:1864001"));
    EXPECT_EQ(presented<OAuthController>(window()), nullptr);
    EXPECT_FALSE(tab.buddyListTableView()->isHidden());
    EXPECT_TRUE(tab.btnLoginBySina()->isHidden());
    EXPECT_EQ(rowTexts(*tab.buddyListTableView()), std::vector<std::string>{"李四"});
    // The three mutual followers are stored; the two who do not use the service can be invited.
    EXPECT_EQ(WeiboBuddyMgr(app().appDb()).queryWeiboBuddyListByType(std::string("sina")).size(), 3u);
    EXPECT_EQ(tab.buddyList()[0].linenumber, std::optional<std::string>(buddy["line_number"].string()));

    // 3. The buddy comes online: the call button lights up.
    const auto callButton = [&]() -> UICallButtonExtend* {
        auto cell = cellAt(*tab.buddyListTableView(), 0, 0);
        return cell ? dynamic_cast<UICallButtonExtend*>(cell->accessoryView().get()) : nullptr;
    };
    ASSERT_NE(callButton(), nullptr);
    EXPECT_FALSE(callButton()->isEnabled());
    friendChat_->initWithAcount(friendId + "@" + service_->chatHost() + ":5222/mobile.ios.parlavox.9",
                                buddy["check_token"].string());
    ASSERT_TRUE(waitFor([&] { return callButton() && callButton()->isEnabled(); }, std::chrono::seconds(30)))
        << diagnostics();

    // 4. A search by pinyin finds the buddy.
    search(*tab.buddySearchBar(), "lisi");
    EXPECT_EQ(rowTexts(*tab.searchDisplayController()->searchResultsTableView()), std::vector<std::string>{"李四"});
    search(*tab.buddySearchBar(), "ls");
    EXPECT_EQ(rowTexts(*tab.searchDisplayController()->searchResultsTableView()), std::vector<std::string>{"李四"});
    search(*tab.buddySearchBar(), "wangwu");
    EXPECT_TRUE(rowTexts(*tab.searchDisplayController()->searchResultsTableView()).empty());
    ASSERT_TRUE(cancelSearch(*tab.buddySearchBar()));

    // 5. A remark name, from the buddy's details: stored at the server, shown
    // after the return to the list.
    tapRow(*tab.buddyListTableView(), 0, 0);
    advance(1.0);
    auto* detail = dynamic_cast<BuddyDetailViewController*>(buddiesTab()->topViewController());
    ASSERT_NE(detail, nullptr);
    tapRow(*detail->tableView(), 1, 0);
    advance(1.0);
    auto* editor = dynamic_cast<BuddyModifyRemarkViewController*>(buddiesTab()->topViewController());
    ASSERT_NE(editor, nullptr);
    // The field starts with the remark the buddy has; the user replaces it.
    EXPECT_EQ(editor->remarkTextField()->text(), "李四");
    retypeText(*editor->remarkTextField(), "小 李");
    ASSERT_TRUE(tapBarItem(window(), *editor->navigationItem().rightBarButtonItem()));
    ASSERT_TRUE(waitFor([&] { return !tab.buddyList().empty() && tab.buddyList()[0].showName() == "小李"; },
                        std::chrono::seconds(30)))
        << diagnostics();
    EXPECT_EQ(buddiesTab()->topViewController(), &tab);

    // 6. Invite the two mutual followers who do not use the service.
    ASSERT_TRUE(tapBarItem(window(), *tab.navigationItem().rightBarButtonItem()));
    auto* invite = dynamic_cast<BuddyInviteListViewController*>(buddiesTab()->topViewController());
    ASSERT_NE(invite, nullptr);
    ASSERT_TRUE(waitFor([&] { return invite->inviteBuddyList().size() == 2; }, std::chrono::seconds(30)))
        << diagnostics();
    EXPECT_FALSE(invite->navigationItem().rightBarButtonItem()->isEnabled());
    tap(*invite->headView()->selectAllButton());
    ASSERT_TRUE(invite->navigationItem().rightBarButtonItem()->isEnabled());
    ASSERT_TRUE(tapBarItem(window(), *invite->navigationItem().rightBarButtonItem()));
    ASSERT_TRUE(answerPanel("确认"));
    const int myId = static_cast<int>(me["kv_id"].toInt64());
    ASSERT_TRUE(waitFor([&] { return service_->accounts().user(myId)->invitations.size() == 2; },
                        std::chrono::seconds(30)))
        << diagnostics();
    EXPECT_EQ(service_->accounts().user(myId)->invitations,
              (std::vector<std::pair<std::string, std::string>>{{"sina", "1864005"}, {"sina", "1864007"}}));
    ASSERT_TRUE(waitFor([&] { return !service_->microblog().statusesBy(1864001).empty(); })) << diagnostics();
    const std::string posted = service_->microblog().statusesBy(1864001)[0]["text"].string();
    EXPECT_NE(posted.find("//@赵六"), std::string::npos) << posted;
    EXPECT_NE(posted.find("//@周八"), std::string::npos) << posted;
    while (buddiesTab()->viewControllers().size() > 1) ASSERT_TRUE(tapBack(window()));

    // 7. One tap calls the buddy: the buddy's phone rings with the microblog account as meta.
    ASSERT_TRUE(waitFor([&] { return callButton() && callButton()->isEnabled(); })) << diagnostics();
    tap(*callButton());
    ASSERT_TRUE(friendPhone_->waitFor([](const std::string& line) {
        return line.rfind("call ", 0) == 0 && line.find(" 2 ") != std::string::npos &&
               line.find("sina:1864001") != std::string::npos;
    })) << diagnostics();
    friendPhone_->send("hangup");
}

}  // namespace
}  // namespace pv::test
