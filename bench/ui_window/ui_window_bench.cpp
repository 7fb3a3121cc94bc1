// One full frame of the contacts tab with 500 people from the address book
// (a name and a number each, under a navigation bar and the five-tab bar),
// drawn offscreen at rest, while scrolling and on a high-density screen;
// and the CPU an open, idle window uses on the main run loop.
#include <QApplication>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>

#include "../made_up_people.h"
#include "account/account_keys.h"
#include "core/run_loop.h"
#include "platform/services/user_defaults.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "platform/addressbook/address_book.h"
#include "platform/addressbook/multi_value.h"
#include "platform/addressbook/record.h"
#include "screens/contact_list_view_controller.h"
#include "ui/services/application.h"
#include "ui/views/window.h"
#include "ui/window/desktop_front_end.h"
#include "ui/window/phone_window.h"
#include "ui/window/screen_renderer.h"

namespace pv {
namespace {

constexpr int kPeople = 500;

// A home of its own with an address book of 500 people.
void fillAddressBook() {
    static bool done = false;
    if (done) return;
    done = true;
    static char home[] = "/tmp/ui_window_bench_XXXXXX";
    setenv("PARLAVOX_HOME", mkdtemp(home), 1);
    // The tab asks the account server for friends: a loopback port nobody serves.
    UserDefaults::standard().setObject(account::kServerSetting, "http://127.0.0.1:1");
    bench::addMadeUpPeople(kPeople, [](int i) { return "138" + std::to_string(10000000 + i); });
}

struct Screen {
    Screen() {
        fillAddressBook();
        window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        contacts = std::make_shared<ContactListViewController>();
        auto nav = std::make_shared<UINavigationController>(contacts);
        nav->tabBarItem().title = "通讯录";
        tabs = std::make_shared<UITabBarController>();
        std::vector<UIViewControllerPtr> screens{std::make_shared<UIViewController>(), std::make_shared<UIViewController>(),
                                                 nav, std::make_shared<UIViewController>(),
                                                 std::make_shared<UIViewController>()};
        tabs->setViewControllers(screens);
        tabs->setSelectedIndex(2);
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
        RunLoop::main().poll();
        window->layoutIfNeeded();
    }
    UITableView& table() { return *contacts->tableView(); }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<ContactListViewController> contacts;
    std::shared_ptr<UITabBarController> tabs;
};

void drawFrames(benchmark::State& state, double scale, bool scrolling) {
    Screen screen;
    ScreenRenderer renderer;
    QImage image(static_cast<int>(320 * scale), static_cast<int>(480 * scale), QImage::Format_ARGB32_Premultiplied);
    UITableView& table = screen.table();
    int rows = 0;
    for (int section = 0; section < table.numberOfSections(); ++section) rows += table.numberOfRowsInSection(section);
    if (rows != kPeople) state.SkipWithError("the contacts tab does not show the address book");
    const double maxY = table.contentSize().height - table.bounds().height();
    double y = 0;
    for (auto _ : state) {
        if (scrolling) {
            y = y + 7 > maxY ? 0 : y + 7;  // a slow drag: new rows come in every few frames
            table.setContentOffset({0, y});
        }
        QPainter painter(&image);
        painter.scale(scale, scale);
        renderer.render(painter, {"12:34"});
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.counters["rows"] = rows;
}

void BM_ContactsFrame(benchmark::State& state) { drawFrames(state, 1, false); }
void BM_ContactsFrameHighDensity(benchmark::State& state) { drawFrames(state, 2, false); }
void BM_ContactsFrameWhileScrolling(benchmark::State& state) { drawFrames(state, 1, true); }
BENCHMARK(BM_ContactsFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsFrameHighDensity)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsFrameWhileScrolling)->Unit(benchmark::kMillisecond);

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The open window with the contacts tab on screen and nothing happening:
// the main run loop (with Qt on it) for ten seconds of wall time.
void BM_IdleWindowCpu(benchmark::State& state) {
    Screen screen;
    int argc = 1;
    char name[] = "ui_window_bench";
    char* argv[] = {name, nullptr};
    DesktopFrontEnd frontEnd(argc, argv, RunLoop::main());
    frontEnd.show();
    RunLoop& loop = RunLoop::main();
    // Let the first paints and Qt's start-up settle.
    loop.post([&] {});
    auto settle = Timer::scheduled(loop, std::chrono::seconds(1), false, [&](Timer&) { loop.stop(); });
    loop.run();
    for (auto _ : state) {
        const auto wall0 = std::chrono::steady_clock::now();
        const double cpu0 = cpuSeconds();
        auto stop = Timer::scheduled(loop, std::chrono::seconds(10), false, [&](Timer&) { loop.stop(); });
        loop.run();
        const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        state.SetIterationTime(wall);
        state.counters["idle_cpu_percent"] = 100.0 * (cpuSeconds() - cpu0) / wall;
        state.counters["paints"] = static_cast<double>(frontEnd.window().paintCount());
    }
}
BENCHMARK(BM_IdleWindowCpu)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
}  // namespace pv

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Owned by main, not by a static: static destructors run after Qt has
    // torn down its own objects, which the application still refers to.
    int qtArgc = 1;
    char name[] = "ui_window_bench";
    char* qtArgv[] = {name, nullptr};
    QApplication app(qtArgc, qtArgv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
