// One full frame of a contacts-shaped table of 500 rows (26 lettered
// sections with headers, a section index, rows with a picture, a name, a
// number and a disclosure mark, under a navigation bar and a tab bar), drawn
// offscreen at rest and while scrolling; and the CPU an open, idle window
// uses on the main run loop.
#include <QApplication>

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>

#include "platform/core/run_loop.h"
#include "platform/ui/controllers/navigation_controller.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controllers/table_view_controller.h"
#include "platform/ui/services/application.h"
#include "platform/ui/views/window.h"
#include "platform/ui/window/desktop_front_end.h"
#include "platform/ui/window/phone_window.h"
#include "platform/ui/window/screen_renderer.h"

namespace pv {
namespace {

constexpr int kRows = 500;
constexpr int kSections = 26;

UIImagePtr avatar() {
    Bitmap b(40, 40);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            auto* p = b.pixel(x, y);
            p[0] = static_cast<std::uint8_t>(x * 6), p[1] = static_cast<std::uint8_t>(y * 6), p[2] = 160, p[3] = 255;
        }
    return UIImage::imageWithBitmap(std::move(b));
}

class Contacts : public UITableViewController {
public:
    Contacts() { setTitle("联系人"); }
    int rowsIn(int s) const { return kRows / kSections + (s < kRows % kSections ? 1 : 0); }
    int numberOfSectionsInTableView(UITableView&) override { return kSections; }
    int numberOfRowsInSection(UITableView&, int s) override { return rowsIn(s); }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override { return std::string(1, char('A' + s)); }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        std::vector<std::string> t;
        for (int s = 0; s < kSections; ++s) t.emplace_back(1, char('A' + s));
        return t;
    }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("contact");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "contact");
        c->textLabel()->setText("联系人 " + std::string(1, char('A' + p.section())) + std::to_string(p.row()));
        c->detailTextLabel()->setText("138" + std::to_string(10000000 + p.section() * 100 + p.row()));
        c->imageView()->setImage(picture_);
        c->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return c;
    }
    UIImagePtr picture_ = avatar();
};

struct Screen {
    Screen() {
        window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
        window->makeKeyAndVisible();
        contacts = std::make_shared<Contacts>();
        auto nav = std::make_shared<UINavigationController>(contacts);
        nav->tabBarItem().title = "联系人";
        tabs = std::make_shared<UITabBarController>();
        std::vector<UIViewControllerPtr> screens{std::make_shared<UIViewController>(), nav,
                                                 std::make_shared<UIViewController>()};
        tabs->setViewControllers(screens);
        tabs->setSelectedIndex(1);
        window->setRootViewController(tabs);
        window->layoutIfNeeded();
        RunLoop::main().poll();
    }
    std::shared_ptr<UIWindow> window;
    std::shared_ptr<Contacts> contacts;
    std::shared_ptr<UITabBarController> tabs;
};

QApplication& qt() {
    static int argc = 1;
    static char name[] = "ui_window_bench";
    static char* argv[] = {name, nullptr};
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

void drawFrames(benchmark::State& state, double scale, bool scrolling) {
    qt();
    Screen screen;
    ScreenRenderer renderer;
    QImage image(static_cast<int>(320 * scale), static_cast<int>(480 * scale), QImage::Format_ARGB32_Premultiplied);
    UITableView& table = *screen.contacts->tableView();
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
    state.counters["rows"] = kRows;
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
    qt();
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

BENCHMARK_MAIN();
