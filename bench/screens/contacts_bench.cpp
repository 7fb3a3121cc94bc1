// The contacts tab at the size of a full phone: 5,000 people in the address
// book and 2,000 of their numbers friends who use the service. Measured:
// the tab built and searchable (goal < 100 ms), a search keystroke (< 10 ms),
// one synchronisation pass with the account server on loopback: ten pages
// of friends stored and the difference uploaded (< 1 s), and a frame of the
// scrolling list drawn (< 4 ms). The figures are printed against the goals.
#include <QApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "../made_up_people.h"
#include "account/account_keys.h"
#include "core/run_loop.h"
#include "db/init_database.h"
#include "db/weibo_buddy_mgr.h"
#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"
#include "peers/account_server/account_server_double.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/multi_value.h"
#include "platform/addressbook/record.h"
#include "platform/services/user_defaults.h"
#include "screens/contact_list_view_controller.h"
#include "screens/support/stand_in_shell.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/services/application.h"
#include "ui/views/window.h"
#include "ui/window/screen_renderer.h"

namespace pv {
namespace {

// 2000 friends at 200 a page gives the ten pages the synchronisation pass fetches.
constexpr int kPeople = 5000;
constexpr int kFriends = 2000;
constexpr int kPageSize = 200;

// Person i and friend i share this number, for example 13800000042 for i = 42, so each friend's
// uid is the digest of an address book number.
std::string mobile(int i) { return std::to_string(13800000000LL + i); }

// The friend page at a position: kFriends friends, kPageSize a page.
std::string friendPage(int position) {
    Array friends;
    // A page covers friends position to min(2000, position + 200) − 1; position 1800 gives friends
    // 1800 to 1999.
    for (int i = position; i < std::min(kFriends, position + kPageSize); ++i)
        friends.push_back(Dictionary{{"weibo_type", "addr"},
                                     {"weibo_uid", md5HexDigestBase64(mobile(i))},
                                     {"category", "added"},
                                     {"person_info", Dictionary{{"screen_name", "friend " + std::to_string(i)}}},
                                     {"kv_id", 20000 + i},
                                     {"line_number", std::to_string(8000000 + i)},
                                     {"is_support_push", true}});
    // next_position is the following page's start, or 0 on the last page: for 1800, 2000 is not
    // below 2000, so 0.
    const int next = position + kPageSize < kFriends ? position + kPageSize : 0;
    return *JSONRepresentation(Value(Dictionary{{"friend_version", 3}, {"next_position", next}, {"friends", friends}}));
}

struct World {
    World() {
        // mkdtemp rewrites the XXXXXX in place, hence a writable static array. The home is set
        // before the defaults and the database below are first used.
        static char home[] = "/tmp/contacts_bench_XXXXXX";
        setenv("PARLAVOX_HOME", mkdtemp(home), 1);
        UserDefaults& defaults = UserDefaults::standard();
        defaults.setObject(account::kServerSetting, account.baseAddress());
        defaults.setObject("microblogImageHost", account.baseAddress());
        defaults.setObject(account::kId, test::AccountServerDouble::kServiceId);
        defaults.setObject(account::kCheckToken, test::AccountServerDouble::kCheckToken);
        defaults.setObject(account::kAddrAccount, test::kOwnAddrAccount);
        // get_friends reads its position field (an empty one means 0) and serves that page.
        // update_friends answers version 3, and any other path gets no scripted reply. fields.at
        // throws if the position field is absent.
        account.setHandler([](const std::string& path, const test::AccountServerDouble::FieldMap& fields)
                               -> std::optional<test::ScriptedReply> {
            if (path == "/friend/get_friends") {
                const std::string position = fields.at("position");
                return test::accountServerJson(friendPage(position.empty() ? 0 : std::atoi(position.c_str())));
            }
            if (path == "/friend/update_friends") return test::accountServerJson(R"({"friend_version":3})");
            return std::nullopt;
        });

        bench::addMadeUpPeople(kPeople, mobile);

        // The friends are stored straight into the application database rather than fetched, so
        // building the tab finds them locally.
        db = InitDatabase::openApplicationDatabase();
        std::vector<CommunityBuddy> buddies;
        for (int i = 0; i < kFriends; ++i) {
            CommunityBuddy b;
            b.wType = "addr";
            b.wUid = md5HexDigestBase64(mobile(i));
            b.screenName = "friend " + std::to_string(i);
            b.kvId = 20000 + i;
            b.linenumber = std::to_string(8000000 + i);
            b.abUid = i + 1;
            buddies.push_back(b);
        }
        WeiboBuddyMgr(db).insertWeiboBuddyList(buddies);
        shell = std::make_unique<test::StandInShell>(db);
        // Every third friend's kvId is marked online: 20000, 20003, and so on up to 21998, which
        // is 667 of 2000.
        for (int i = 0; i < kFriends; i += 3) shell->online[20000 + i] = true;
        UIApplication::sharedApplication().setDelegate(shell.get());
        window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        // The shell becomes the application delegate and the window is made key, so view
        // controllers built later find both.
        window->makeKeyAndVisible();
    }

    // A contacts tab in the window, built as on its first appearance.
    std::shared_ptr<ContactListViewController> buildTab() {
        auto contacts = std::make_shared<ContactListViewController>();
        // view() is called before the data steps, as on a first appearance, and the section data
        // is assembled before the local friend query.
        contacts->view();
        contacts->assembleContactSectionData();
        contacts->queryAddrFriendsListLocal();
        return contacts;
    }

    test::AccountServerDouble account;
    std::shared_ptr<PVDatabase> db;
    std::unique_ptr<test::StandInShell> shell;
    std::shared_ptr<UIWindow> window;
};

// Built once, on first use, and shared by all four benchmarks. Each calls it before its timing
// loop, so the setup is never timed.
World& world() {
    static World w;
    return w;
}

void BM_ContactsTabBuiltAndSearchable(benchmark::State& state) {
    World& w = world();
    for (auto _ : state) {
        auto tab = w.buildTab();
        // Each iteration builds a whole new tab; reading the list size keeps the build from being
        // optimised away.
        benchmark::DoNotOptimize(tab->contactListArray().size());
    }
}

void BM_SearchKeystroke(benchmark::State& state) {
    auto tab = world().buildTab();
    // The strings mix short and long prefixes, Latin and CJK, and are cycled in order, so results
    // vary in size.
    const char* typed[] = {"z", "zh", "zhang", "zhangl", "l", "li", "s", "sm", "smith", "联系人4"};
    std::size_t i = 0, found = 0;
    for (auto _ : state) {
        tab->filterContentForSearchText(typed[i++ % std::size(typed)]);
        // The filtered results are summed across iterations so the filtering cannot be dropped.
        found += tab->filteredArray().size();
    }
    benchmark::DoNotOptimize(found);
}

void BM_SynchronisationPass(benchmark::State& state) {
    World& w = world();
    auto tab = w.buildTab();
    std::size_t uploadsSeen = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Removing the stored friend version while paused makes every pass start as if no friends
        // had been synchronised.
        UserDefaults::standard().removeObjectForKey("addr_friend_version");
        const auto uploads = [&] {
            std::size_t n = 0;
            // rfind with position 0 is a starts-with test; this counts upload requests recorded so
            // far by the server double.
            for (const auto& r : w.account.requests()) n += r.target.rfind("/friend/update_friends", 0) == 0;
            return n;
        };
        const std::size_t before = uploads();
        state.ResumeTiming();
        tab->getAddrFriends("");
        // The timed span runs from the request through the main run loop until a new upload
        // arrives, waiting at most 30 s. A timeout marks the run as an error.
        if (!RunLoop::main().runUntil([&] { return uploads() > before; }, std::chrono::seconds(30)))
            state.SkipWithError("no upload");
        // Lets callbacks still queued after the upload run before the next pass.
        RunLoop::main().poll();
        uploadsSeen = uploads();
    }
    state.counters["friends"] = static_cast<double>(tab->allAddrFriends().size());
    benchmark::DoNotOptimize(uploadsSeen);
}

void BM_ScrolledFrame(benchmark::State& state) {
    World& w = world();
    auto tab = w.buildTab();
    w.window->setRootViewController(std::make_shared<UINavigationController>(tab));
    w.window->layoutIfNeeded();
    ScreenRenderer renderer;
    QImage image(320, 480, QImage::Format_ARGB32_Premultiplied);
    UITableView& table = *tab->tableView();
    // If the content is shorter than the view, maxY is negative and y resets to 0 on every
    // iteration.
    const double maxY = table.contentSize().height - table.bounds().height();
    double y = 0;
    for (auto _ : state) {
        // The list scrolls 7 points a frame and wraps to 0: with maxY 100, 98 + 7 = 105 exceeds
        // it, so y becomes 0.
        y = y + 7 > maxY ? 0 : y + 7;
        table.setContentOffset({0, y});
        QPainter painter(&image);
        renderer.render(painter, {"12:34"});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    // Clearing the root releases the navigation controller and tab from the shared window once the
    // benchmark ends.
    w.window->setRootViewController(nullptr);
}

// Fixed counts of 10 and 5 iterations bound the two costly benchmarks. Real time is used for
// synchronisation because it waits on the run loop and server, not the CPU.
BENCHMARK(BM_ContactsTabBuiltAndSearchable)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_SearchKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SynchronisationPass)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ScrolledFrame)->Unit(benchmark::kMillisecond);

// The console report, then each figure against its goal.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    // Errored runs are skipped, so a failed benchmark shows no figure. Synchronisation takes wall
    // time, matching its UseRealTime, and the others take CPU time.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs)
            if (!run.error_occurred)
                ms_[run.run_name.function_name] =
                    (run.run_name.function_name == "BM_SynchronisationPass" ? run.GetAdjustedRealTime()
                                                                            : run.GetAdjustedCPUTime());
        ConsoleReporter::ReportRuns(runs);
    }
    void printGoals() const {
        const std::map<std::string, std::pair<const char*, double>> goals = {
            {"BM_ContactsTabBuiltAndSearchable", {"contacts tab built and searchable", 100}},
            {"BM_SearchKeystroke", {"search keystroke", 10}},
            {"BM_SynchronisationPass", {"synchronisation pass on loopback", 1000}},
            {"BM_ScrolledFrame", {"scrolled frame drawn", 4}}};
        std::printf("\n%-36s %10s %10s\n", "with 5000 contacts, 2000 friends", "ms", "goal ms");
        // Benchmarks that did not run are left out, and a goal counts as met only when the time is
        // strictly below it.
        for (const auto& [name, goal] : goals) {
            const auto it = ms_.find(name);
            if (it == ms_.end()) continue;
            std::printf("%-36s %10.2f %10.0f %s\n", goal.first, it->second, goal.second,
                        it->second < goal.second ? "met" : "MISSED");
        }
    }

private:
    std::map<std::string, double> ms_;
};

}  // namespace
}  // namespace pv

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The offscreen platform is chosen unless one is already set, so the drawing runs without a
    // display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Owned by main, not by a static: gone, with what it holds, before the
    // process ends and before Qt tears down its own objects.
    int qtArgc = 1;
    char name[] = "contacts_bench";
    // Qt gets its own argument list, so it never sees the benchmark flags.
    char* qtArgv[] = {name, nullptr};
    // Created before any benchmark runs, since the shared world builds a window and views on first
    // use.
    QApplication app(qtArgc, qtArgv);
    pv::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Called once all runs are reported, when every measured figure is in ms_.
    reporter.printGoals();
    benchmark::Shutdown();
    return 0;
}
