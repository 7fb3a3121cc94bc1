// One synchronisation pass of the buddies tab with 2,000 mutual followers:
// the phone, launched and signed in to the microblog double, binds, reads
// the followers as 20 pages of profiles and the friends as ids, uploads
// 2,000 additions to the local account server, downloads them in 10 pages
// and stores them; with no buddy who uses the service, a second pass finds
// nothing to change. Goal: under 1 s from opening the tab to the stored
// list.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>

#include "app/kv_parlavox_app_delegate.h"
#include "db/weibo_buddy_mgr.h"
#include "peers/local_service/local_accounts.h"
#include "peers/microblog_server/microblog_server_double.h"
#include "platform/services/user_defaults.h"
#include "screens/buddy_list_view_controller.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace {

using namespace pv;
using namespace pv::test;

constexpr int kBuddies = 2000;
constexpr long long kFirstId = 3000000;

void BM_BuddySynchronisationPass(benchmark::State& state) {
    for (auto _ : state) {
        TempHome home;
        UserDefaults::resetStandard();
        UIHarness ui;
        MicroblogServerDouble microblog;
        const long long me = std::stoll(MicroblogServerDouble::kUserId);
        for (long long id = kFirstId; id < kFirstId + kBuddies; ++id) {
            microblog.addUser(id, "好友" + std::to_string(id));
            microblog.follow(me, id);
            microblog.follow(id, me);
        }
        AccountServerDouble server;
        LocalAccounts::Hooks hooks;
        hooks.microblogTokenValid = [&](const std::string& uid, const std::string& token, const std::string& secret) {
            return microblog.accessTokenUser(token, secret) == uid;
        };
        LocalAccounts accounts(server, hooks);
        const LocalUser user = *accounts.signUp("13800138000");
        auto& defaults = UserDefaults::standard();
        defaults.setObject("accountServer", server.baseAddress());
        defaults.setObject("microblogServer", microblog.baseAddress());
        defaults.setObject("microblogAllowPlainHTTP", "YES");
        defaults.setObject("authData", microblog.issueAccessToken());
        defaults.setObject("kv_user", "{\"kv_id\":" + std::to_string(user.kvId) + "}");
        defaults.setObject("kv_id", std::to_string(user.kvId));
        defaults.setObject("kv_check_token", user.checkToken);
        defaults.setObject("kv_addr_account", "addr:13800138000");
        defaults.setObject("username", user.lineNumber);
        defaults.setObject("password", user.linePassword);
        // A chat server and a call manager that are not there: the pass needs
        // neither, and nothing leaves loopback.
        defaults.setObject("chatServer", "127.0.0.1");
        defaults.setObject("chatServerPort", "1");
        defaults.setObject("cmServer", "127.0.0.1:1");
        defaults.setObject("stunServer", "");
        defaults.setObject("enableICE", false);
        // Free ports: the tests' build runs this beside other phones.
        defaults.setObject("localPort", 0);
        defaults.setObject("rtpPort", 0);
        KVParlavoxAppDelegate app;
        UIApplication::sharedApplication().setDelegate(&app);
        UIApplication::sharedApplication().launch();
        auto* nav = dynamic_cast<UINavigationController*>(app.tabBarController()->viewControllers()[3].get());
        auto* tab = dynamic_cast<BuddyListViewController*>(nav->viewControllers().front().get());
        const auto stored = [&] {
            return WeiboBuddyMgr(app.appDb()).queryWeiboBuddyListByType(std::string("sina")).size();
        };
        const auto start = std::chrono::steady_clock::now();
        // The tab is opened as a person does, by a tap on its caption.
        const bool opened = selectTab(*app.window(), "社区好友");
        const bool done = opened && RunLoop::main().runUntil(
            [&] {
                return defaults.stringForKey("buddy_friend_version") == std::optional<std::string>("1") &&
                       !tab->isDownloading() && !tab->isFollowerPassRunning();
            },
            std::chrono::seconds(120));
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

        state.SetIterationTime(seconds);
        const std::size_t rows = stored();
        std::printf("one synchronisation pass with %d buddies: %.3f s (goal under 1 s), %zu stored%s\n", kBuddies,
                    seconds, rows, done ? "" : ", NOT FINISHED");
        // As the program ends: the stack stops before its observers go, so
        // none of its threads posts to them while the process exits.
        UIApplication::sharedApplication().terminate();
        UIApplication::sharedApplication().setDelegate(nullptr);
        RunLoop::main().poll();
        if (!opened) {
            state.SkipWithError("no buddies tab on screen");
            break;
        }
        // The tester's own mutual followers of the fixtures come along.
        if (!done || rows != static_cast<std::size_t>(kBuddies) + 3) {
            state.SkipWithError("the pass did not finish");
            break;
        }
    }
}
BENCHMARK(BM_BuddySynchronisationPass)->Iterations(1)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
