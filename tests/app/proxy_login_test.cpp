// The phone behind a proxy that wants a Basic login, as a company's network
// has it: every request of the program goes through the proxy. A cancel on
// the login sheet is the user's answer (the contacts tab the sheet uncovers
// does not bring it back), and one login serves every request that follows,
// whoever sends it: the account-server client, the microblog client, the
// image loader and the web view.
#include "account/account_keys.h"
#include "account/parlavox_api.h"
#include "app/support/app_fixture.h"
#include "http_ui/authentication_dialog.h"
#include "http_ui/web_image_downloader.h"
#include "http_ui/web_view.h"
#include "microblog/url_exchange.h"
#include "peers/http_server/login_proxy.h"
#include "peers/local_service/local_accounts.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "platform/addressbook/address_book_types.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_list_view_controller.h"
#include "screens/contact_list_view_controller.h"
#include "support/ui/address_book_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* kMobile = "13800138000";
constexpr const char* kProxyUser = "staff";
constexpr const char* kProxyPassword = "pr0xy";

PVAuthenticationDialog* sheet() { return PVAuthenticationDialog::sharedDialog(); }

class ProxyLoginFixture : public AppFixture {
protected:
    void SetUp() override {
        AppFixture::SetUp();
        forgetProxyCredentials();
        // As the program does at its start.
        PVAuthenticationDialog::registerWithRequests();
        // Every request of the program through the proxy, as the device's
        // settings (http_proxy) send it.
        PVHTTPRequest::setSystemProxyProvider([port = proxy_.port()](const Url&) {
            return std::optional<std::vector<PVHTTPRequest::ProxyEntry>>(
                std::vector<PVHTTPRequest::ProxyEntry>{{kProxyTypeHTTP, "127.0.0.1", port, std::nullopt}});
        });
    }
    void TearDown() override {
        PVAuthenticationDialog::dismiss();
        settle();
        AppFixture::TearDown();
        PVHTTPRequest::setSystemProxyProvider(nullptr);
        forgetProxyCredentials();
    }
    static void forgetProxyCredentials() {
        for (const auto& record : PVHTTPRequest::sessionProxyCredentialsStore())
            PVHTTPRequest::removeProxyAuthenticationCredentialsFromSessionStore(record.credentials);
    }

    void login() {
        typeText(*sheet()->usernameField(), kProxyUser);
        typeText(*sheet()->passwordField(), kProxyPassword);
        ASSERT_TRUE(tapBarItem(inputWindow(), *sheet()->navigationItem().rightBarButtonItem()));
    }
    void cancel() { ASSERT_TRUE(tapBarItem(inputWindow(), *sheet()->navigationItem().leftBarButtonItem())); }
    // Where touches go: the phone's window once it is launched.
    static UIWindow& inputWindow() { return *UIApplication::sharedApplication().keyWindow(); }

    LoginProxy proxy_{kProxyUser, kProxyPassword};
};

// The signed-in phone, bound to the microblog double already.
class ProxyLoginTest : public ProxyLoginFixture {
protected:
    void SetUp() override {
        ProxyLoginFixture::SetUp();
        LocalAccounts::Hooks hooks;
        hooks.microblogTokenValid = [this](const std::string& uid, const std::string& token, const std::string& secret) {
            return microblog_.accessTokenUser(token, secret) == uid;
        };
        accounts_ = std::make_unique<LocalAccounts>(account_, hooks);
        const LocalUser me = *accounts_->signUp(kMobile);
        signIn();
        setSetting("kv_id", std::to_string(me.kvId));
        setSetting("kv_check_token", me.checkToken);
        setSetting("microblogServer", microblog_.baseAddress());
        setSetting("microblogAllowPlainHTTP", "YES");
        setSetting("authData", microblog_.issueAccessToken());
        addPerson({"五", "王", "", "", {{"13900139001", std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
        addPerson({"四", "李", "", "", {{"13900139002", std::string(kABPersonPhoneMobileLabel)}}, {}, {}});
    }

    UINavigationController& tabNavigation(int index) {
        return *dynamic_cast<UINavigationController*>(tabBar()->viewControllers()[index].get());
    }
    ContactListViewController& contacts() {
        return *dynamic_cast<ContactListViewController*>(tabNavigation(2).viewControllers().front().get());
    }
    BuddyListViewController& buddies() {
        return *dynamic_cast<BuddyListViewController*>(tabNavigation(3).viewControllers().front().get());
    }
    static bool idle(const BuddyListViewController& tab) { return !tab.isDownloading() && !tab.isFollowerPassRunning(); }
    std::string buddyVersion() { return UserDefaults::standard().stringForKey("buddy_friend_version").value_or(""); }

    // What the proxy saw from the index on, to the address's server.
    std::vector<LoginProxy::Seen> seenFor(const std::string& baseAddress, std::size_t from = 0) const {
        std::vector<LoginProxy::Seen> out;
        const auto all = proxy_.requests();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i].target.rfind(baseAddress, 0) == 0) out.push_back(all[i]);
        return out;
    }

    MicroblogServerDouble microblog_;
    std::unique_ptr<LocalAccounts> accounts_;
};

TEST_F(ProxyLoginTest, ACancelLeavesTheContactsUsableAndNoSheetComesBackByItself) {
    launch();
    // The contacts tab comes first and downloads the friends: the proxy asks.
    ASSERT_TRUE(waitFor([] { return sheet() != nullptr; }));
    EXPECT_EQ(sheet()->type(), PVAuthenticationDialog::ProxyCredentials);
    EXPECT_EQ(sheet()->titleForFooterInSection(*sheet()->tableView(), 0), "Password will be sent in the clear.");
    const std::size_t asked = proxy_.challenges();
    cancel();

    // Uncovered, the tab downloads again; the proxy asks again and the
    // user's answer stands.
    ASSERT_TRUE(waitFor([&] { return sheet() || (proxy_.challenges() > asked && !contacts().isDownloading()); }));
    settle();
    EXPECT_FALSE(sheet());

    // The list is there to use.
    search(*contacts().searchBar(), "ww");
    settle();
    EXPECT_EQ(rowTexts(*contacts().searchDisplayController()->searchResultsTableView()),
              std::vector<std::string>{"王五"});
    ASSERT_TRUE(cancelSearch(*contacts().searchBar()));
    settle();
    EXPECT_FALSE(sheet());
}

TEST_F(ProxyLoginTest, OneLoginServesTheContactsAndTheMicroblogRequestsThatFollow) {
    launch();
    ASSERT_TRUE(waitFor([] { return sheet() != nullptr; }));
    login();
    ASSERT_TRUE(waitFor([&] { return !sheet() && !contacts().isDownloading(); }));
    const std::size_t afterLogin = proxy_.requests().size();

    // The buddies tab binds at the account server and passes over the
    // mutual followers at the microblog service.
    ASSERT_TRUE(selectTab(window(), "社区好友"));
    ASSERT_TRUE(waitFor([&] { return sheet() || (buddyVersion() == "1" && idle(buddies())); }, 30s));
    EXPECT_FALSE(sheet());
    // A refresh, and the contacts again.
    ASSERT_TRUE(tapBarItem(window(), *buddies().navigationItem().leftBarButtonItem()));
    ASSERT_TRUE(waitFor([&] { return sheet() || idle(buddies()); }, 30s));
    EXPECT_FALSE(sheet());
    ASSERT_TRUE(selectTab(window(), "通讯录"));
    ASSERT_TRUE(waitFor([&] { return sheet() || !contacts().isDownloading(); }));
    settle();
    EXPECT_FALSE(sheet());

    // Each carried the login from its first try.
    const auto toMicroblog = seenFor(microblog_.baseAddress());
    EXPECT_GE(toMicroblog.size(), 3u);
    for (const auto& seen : toMicroblog) EXPECT_TRUE(seen.authorized) << seen.method << " " << seen.target;
    const auto toAccounts = seenFor(account_.baseAddress(), afterLogin);
    EXPECT_GE(toAccounts.size(), 3u);
    for (const auto& seen : toAccounts) EXPECT_TRUE(seen.authorized) << seen.method << " " << seen.target;
}

// The four requesters of the program, each sending one request to a URL.
struct Requester {
    const char* name;
    // Starts the request; what it answers tells whether the request has ended.
    std::function<std::function<bool()>(const Url& url, std::vector<std::shared_ptr<void>>& keep)> start;
};

class ImageListener : public PVWebImageDownloaderDelegate {
public:
    bool ended = false;
    void imageDownloaderDidFinish(PVWebImageDownloader&) override { ended = true; }
    void imageDownloader(PVWebImageDownloader&, const std::optional<Error>&) override { ended = true; }
};

class PageListener : public UIWebViewDelegate {
public:
    bool ended = false;
    void webViewDidFinishLoad(UIWebView&) override { ended = true; }
    void webViewDidFailLoadWithError(UIWebView&, const Error&) override { ended = true; }
};

const Requester kRequesters[] = {
    {"AccountServerClient",
     [](const Url&, std::vector<std::shared_ptr<void>>& keep) -> std::function<bool()> {
         auto ended = std::make_shared<bool>(false);
         keep.push_back(ended);
         ParlavoxApi::create(account::kAddrAccount, [ended](ParlavoxApi&, const Value&) { *ended = true; })
             ->getAppVersion(std::string("parlavox"));
         return [ended] { return *ended; };
     }},
    {"MicroblogClient",
     [](const Url& url, std::vector<std::shared_ptr<void>>& keep) -> std::function<bool()> {
         auto ended = std::make_shared<bool>(false);
         URLExchange::Handlers handlers;
         handlers.finished = [ended](const auto&, const Data&) { *ended = true; };
         handlers.failed = [ended](const auto&, const Error&) { *ended = true; };
         auto exchange = URLExchange::create(NSURLRequest(url), std::move(handlers));
         keep.push_back(exchange);
         exchange->start(false);
         return [ended] { return *ended; };
     }},
    {"ImageLoader",
     [](const Url& url, std::vector<std::shared_ptr<void>>& keep) -> std::function<bool()> {
         auto listener = std::make_shared<ImageListener>();
         keep.push_back(listener);
         keep.push_back(PVWebImageDownloader::downloaderWithURL(url, listener.get()));
         return [listener] { return listener->ended; };
     }},
    {"WebView",
     [](const Url& url, std::vector<std::shared_ptr<void>>& keep) -> std::function<bool()> {
         auto listener = std::make_shared<PageListener>();
         auto view = std::make_shared<UIWebView>(CGRect{0, 0, 320, 416});
         view->setDelegate(listener.get());
         keep.push_back(listener);
         keep.push_back(view);
         view->loadRequest(NSURLRequest(url));
         return [listener] { return listener->ended; };
     }},
};

// One of them meets the proxy's sheet and the user logs in; then each of
// the four sends a request with the login from the start, and nothing asks.
class ProxyLoginRequesters : public ProxyLoginFixture, public ::testing::WithParamInterface<Requester> {
protected:
    void SetUp() override {
        ProxyLoginFixture::SetUp();
        signIn();
        origin_.setHandler([](const ReceivedRequest&) {
            ScriptedReply a;
            a.body = "{}";
            return a;
        });
    }
    void TearDown() override {
        keep_.clear();
        ProxyLoginFixture::TearDown();
    }
    Url originURL(const std::string& path) const { return *Url::parse(origin_.url(path)); }

    HttpTestServer origin_;
    std::vector<std::shared_ptr<void>> keep_;
};

TEST_P(ProxyLoginRequesters, OneLoginServesEveryRequesterThroughTheProxy) {
    const auto first = GetParam().start(originURL("/first"), keep_);
    ASSERT_TRUE(waitFor([] { return sheet() != nullptr; }));
    login();
    ASSERT_TRUE(waitFor([&] { return first() && !sheet(); }));
    const std::size_t challenged = proxy_.challenges();
    const std::size_t seenBefore = proxy_.requests().size();

    for (const Requester& requester : kRequesters) {
        SCOPED_TRACE(requester.name);
        const auto ended = requester.start(originURL(std::string("/") + requester.name), keep_);
        ASSERT_TRUE(waitFor([&] { return ended() || sheet(); }));
        EXPECT_FALSE(sheet());
    }
    EXPECT_EQ(proxy_.challenges(), challenged);
    const auto seen = proxy_.requests();
    ASSERT_EQ(seen.size(), seenBefore + std::size(kRequesters));
    for (std::size_t i = seenBefore; i < seen.size(); ++i) EXPECT_TRUE(seen[i].authorized) << seen[i].target;
}

INSTANTIATE_TEST_SUITE_P(EachRequesterFirst, ProxyLoginRequesters, ::testing::ValuesIn(kRequesters),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pv::test
