/*
 * Tests the view-controller layer on the harness window: modal presentation and dismissal, an
 * overlay that covers presented screens, which screen gets the keys, navigation push and pop, bar
 * items, the tab bar, nib outlets, memory warnings, the application frame and toolbar layout.
 * Screen writes each load and appearance callback into a log vector that the test owns, so the
 * tests can compare the exact order of callbacks. Each test clears the log just before the step
 * whose order it checks. The log is declared before the harness and the screens, so it outlives
 * every Screen that writes to it.
 */
#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "support/ui/ui_driver.h"
#include "ui/controllers/front_screen.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/overlay_presenter.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/toolbar.h"

namespace pv {
namespace {

// Each entry has the form "<name> <event>", and the title is set to the same name. The log pointer
// is only borrowed, so the vector it points to must outlive the Screen.
struct Screen : UIViewController {
    std::string name;
    std::vector<std::string>* log;
    Screen(std::string n, std::vector<std::string>* l) : name(std::move(n)), log(l) { setTitle(name); }
    void viewDidLoad() override { log->push_back(name + " load"); }
    void viewWillAppear(bool) override { log->push_back(name + " willAppear"); }
    void viewDidAppear(bool) override { log->push_back(name + " didAppear"); }
    void viewWillDisappear(bool) override { log->push_back(name + " willDisappear"); }
    void viewDidDisappear(bool) override { log->push_back(name + " didDisappear"); }
};

struct TabDelegate : UITabBarControllerDelegate {
    std::vector<std::size_t> selected;
    // The delegate reads selectedIndex inside the callback, so the recorded value shows that the
    // selection has already changed by the time the delegate hears of it.
    void didSelectViewController(UITabBarController& t, UIViewController&) override { selected.push_back(t.selectedIndex()); }
};

TEST(Controllers, ModalPresentationCoversAndDismissalRestoresWithAppearanceCalls) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto root = std::make_shared<Screen>("root", &log);
    ui.show(root);
    auto modal = std::make_shared<Screen>("modal", &log);
    // Cleared after show, so root's own load and appearance entries stay out of the comparison
    // below.
    log.clear();
    root->presentModalViewController(modal, true);
    EXPECT_EQ(root->modalViewController(), modal);
    EXPECT_EQ(modal->presentingViewController(), root.get());
    EXPECT_EQ(modal->view()->window(), &ui.window());
    // Expected order: the modal loads first, then the two will-calls (the covered screen, then the
    // covering one), then the two did-calls in the same order.
    EXPECT_EQ(log, (std::vector<std::string>{"modal load", "root willDisappear", "modal willAppear", "root didDisappear",
                                             "modal didAppear"}));
    log.clear();
    modal->dismissModalViewControllerAnimated(true);  // asks its presenter
    // After dismissal the modal's view has no superview, and root gets willAppear and then
    // didAppear, interleaved with the modal's calls.
    EXPECT_FALSE(root->modalViewController());
    EXPECT_FALSE(modal->view()->superview());
    EXPECT_EQ(log, (std::vector<std::string>{"modal willDisappear", "root willAppear", "modal didDisappear", "root didAppear"}));

    // A screen inside a presented navigation stack dismisses the stack; one
    // inside a tab dismisses what the tab bar presented.
    auto editor = std::make_shared<Screen>("编辑联系人", &log);
    // The navigation controller is what root presented. Dismissing from the editor inside it has
    // to reach root and take down the whole stack, not just the editor.
    root->presentModalViewController(std::make_shared<UINavigationController>(editor), false);
    editor->dismissModalViewControllerAnimated(true);
    EXPECT_FALSE(root->modalViewController());
    auto pad = std::make_shared<Screen>("拨号盘", &log);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({pad});
    ui.show(tabs);
    // tabs is the presenter, but the dismissal comes from pad, a child of tabs that presented
    // nothing itself.
    tabs->presentModalViewController(std::make_shared<Screen>("new", &log), false);
    pad->dismissModalViewControllerAnimated(true);
    EXPECT_FALSE(tabs->modalViewController());
}

// A screen over everything (an incoming call) covers a screen that another
// presented: that one dismissing itself meanwhile leaves the call alone, and
// what is open beneath hears it is covered and, once the call goes, shown.
// A second presentation by one presenter is refused, and said.
TEST(Controllers, AnOverlayOutlivesWhatItCoversAndARefusedPresentationIsLogged) {
    std::vector<std::string> log;
    test::UIHarness ui;
    test::LogCapture logged;
    auto tabs = std::make_shared<UITabBarController>();
    auto list = std::make_shared<Screen>("list", &log);
    tabs->setViewControllers({std::make_shared<UINavigationController>(list)});
    ui.show(tabs);
    auto composer = std::make_shared<Screen>("composer", &log);
    list->presentModalViewController(composer, false);
    auto other = std::make_shared<Screen>("other", &log);
    // composer is still up, so this second presentation is refused: list keeps composer, and a
    // line containing "already presents" is logged.
    list->presentModalViewController(other, false);
    EXPECT_EQ(list->modalViewController(), composer);
    EXPECT_TRUE(logged.contains("already presents"));

    OverlayPresenter overlay;
    auto call = std::make_shared<Screen>("call", &log);
    log.clear();
    // The overlay covers whatever is in front, here composer, so composer gets the disappear calls
    // rather than list.
    ASSERT_TRUE(overlay.present(ui.window(), call, true));
    EXPECT_EQ(frontLayerController(ui.window()), call.get());
    EXPECT_EQ(log, (std::vector<std::string>{"call load", "composer willDisappear", "call willAppear",
                                             "composer didDisappear", "call didAppear"}));
    // The presenter holds one screen at a time, so presenting again while call is shown returns
    // false.
    EXPECT_FALSE(overlay.present(ui.window(), std::make_shared<Screen>("second", &log), true));

    // Dismissed beneath the call: nothing is uncovered.
    log.clear();
    // composer goes through its disappear calls, but nothing gets appear calls, because call still
    // lies on top.
    composer->dismissModalViewControllerAnimated(false);
    EXPECT_EQ(frontLayerController(ui.window()), call.get());
    EXPECT_EQ(log, (std::vector<std::string>{"composer willDisappear", "composer didDisappear"}));

    log.clear();
    overlay.dismiss(true);
    // Once the overlay is gone, the front layer is the tab bar controller again. The front screen
    // is list inside its navigation stack, because composer was dismissed in the meantime; list is
    // the screen that gets the appear calls.
    EXPECT_EQ(frontLayerController(ui.window()), tabs.get());
    EXPECT_EQ(frontScreen(ui.window()), list.get());
    EXPECT_EQ(log, (std::vector<std::string>{"call willDisappear", "list willAppear", "call didDisappear", "list didAppear"}));
}

// A screen presented over a field being edited takes the keys from it: the
// covered field no longer hears what is typed.
TEST(Controllers, AScreenPresentedOverAnEditedFieldTakesTheKeys) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto root = std::make_shared<Screen>("root", &log);
    auto field = std::make_shared<UITextField>(CGRect(10, 100, 300, 31));
    root->view()->addSubview(field);
    ui.show(root);
    test::typeText(*field, "ls");
    root->presentModalViewController(std::make_shared<Screen>("通话", &log), false);
    // The key goes to the presented screen: the field keeps "ls" and has stopped editing.
    test::typeKeys("5");
    EXPECT_EQ(field->text(), "ls");
    EXPECT_FALSE(field->isEditing());
}

TEST(Controllers, NavigationStackPushPopAndTheBackButton) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto root = std::make_shared<Screen>("通讯录", &log);
    auto nav = std::make_shared<UINavigationController>(root);
    ui.show(nav);
    auto detail = std::make_shared<Screen>("简介", &log);
    nav->pushViewController(detail, true);
    EXPECT_EQ(nav->topViewController(), detail.get());
    EXPECT_EQ(detail->navigationController(), nav.get());
    EXPECT_TRUE(detail->view()->window());
    // Pushing takes the covered root's view out of the hierarchy; tapping back puts it in the
    // window again.
    EXPECT_FALSE(root->view()->superview());
    // The bar shows the back button titled after the screen below.
    UIView* back = test::findById(nav->navigationBar(), "back");
    ASSERT_TRUE(back);
    EXPECT_EQ(test::visibleText(*back), "通讯录");
    test::tap(*back);
    EXPECT_EQ(nav->topViewController(), root.get());
    EXPECT_TRUE(root->view()->window());

    nav->pushViewController(std::make_shared<Screen>("a", &log), false);
    nav->pushViewController(std::make_shared<Screen>("b", &log), false);
    // Pops a and b in one step: two screens are returned, and only the root is left on the stack.
    auto gone = nav->popToRootViewControllerAnimated(true);
    EXPECT_EQ(gone.size(), 2u);
    EXPECT_EQ(nav->viewControllers().size(), 1u);
}

TEST(Controllers, BarButtonItemsAreTappableByTheirCaption) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto root = std::make_shared<Screen>("r", &log);
    auto nav = std::make_shared<UINavigationController>(root);
    ui.show(nav);
    int cancelled = 0, cleared = 0;
    root->navigationItem().setLeftBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Cancel, [&](UIBarButtonItem&) { ++cancelled; }));
    root->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withTitle("清空", UIBarButtonItemStyle::Plain, [&](UIBarButtonItem&) { ++cleared; }));
    ui.settle();
    // The Cancel system item is found by the caption it shows, "取消", just as a titled item is
    // found by its title.
    EXPECT_TRUE(test::tapText(ui.window(), "取消"));
    EXPECT_TRUE(test::tapText(ui.window(), "清空"));
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(cleared, 1);

    // Items drawn as icons are not blank: they show their glyph.
    int refreshed = 0;
    root->navigationItem().setRightBarButtonItem(
        UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Refresh, [&](UIBarButtonItem&) { ++refreshed; }));
    root->navigationItem().setLeftBarButtonItem(UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Add));
    ui.settle();
    // A Refresh item is tapped by the glyph it shows, and the Add item is found by its "+".
    EXPECT_TRUE(test::tapText(ui.window(), "\u21bb"));
    EXPECT_EQ(refreshed, 1);
    EXPECT_NE(test::findByText(ui.window(), "+"), nullptr);
}

TEST(Controllers, TabBarTapsTellTheDelegateAndBadgesShow) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto tabs = std::make_shared<UITabBarController>();
    TabDelegate delegate;
    tabs->setDelegate(&delegate);
    std::vector<UIViewControllerPtr> screens;
    std::vector<std::shared_ptr<Screen>> roots;
    for (int i = 0; i < 5; ++i) {
        roots.push_back(std::make_shared<Screen>("t" + std::to_string(i), &log));
        screens.push_back(std::make_shared<UINavigationController>(roots.back()));
    }
    tabs->setViewControllers(screens);
    // Set before show. The delegate must stay empty, because only a tap reports to it.
    tabs->setSelectedIndex(2);  // programmatic: no delegate call
    ui.show(tabs);
    EXPECT_TRUE(delegate.selected.empty());
    // A tab shows its screen's own item: a badge or title the screen sets
    // later reaches the bar by itself.
    roots[0]->tabBarItem().setBadgeValue("3");
    roots[1]->setTitle("renamed");
    ui.settle();
    EXPECT_TRUE(test::findByAccessibilityLabel(tabs->tabBar(), "badge:3"));
    EXPECT_TRUE(test::findByText(tabs->tabBar(), "renamed"));
    EXPECT_EQ(screens[0]->tabBarItem().badgeValue, std::optional<std::string>("3"));
    // Tab buttons are found by the string tag "tab", one per controller, so there are five here.
    auto buttons = test::findAll(tabs->tabBar(), [](UIView& v) { return v.stringTag() == "tab"; });
    ASSERT_EQ(buttons.size(), 5u);
    test::tap(*buttons[0]);
    EXPECT_EQ(tabs->selectedIndex(), 0u);
    EXPECT_EQ(delegate.selected, (std::vector<std::size_t>{0}));
    // dump() reports the same badge under items[0].badge.
    EXPECT_EQ(tabs->dump()["items"][0]["badge"], Value("3"));
}

TEST(Controllers, AScreenPushedWhileTheFlagIsSetHidesTheTabBar) {
    std::vector<std::string> log;
    test::UIHarness ui;
    auto settings = std::make_shared<Screen>("设置", &log);
    auto nav = std::make_shared<UINavigationController>(settings);
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({nav});
    ui.show(tabs);
    // The settings screen sets the flag on itself around the push.
    settings->setHidesBottomBarWhenPushed(true);
    nav->pushViewController(std::make_shared<Screen>("基本设置", &log), true);
    settings->setHidesBottomBarWhenPushed(false);
    EXPECT_TRUE(tabs->tabBar().isHidden());
    nav->popViewControllerAnimated(true);
    EXPECT_FALSE(tabs->tabBar().isHidden());
}

TEST(Controllers, NibBuilderFillsOutletsAndMemoryWarningUnloadsHiddenViews) {
    test::UIHarness ui;
    // registerNib stores a builder under a name. A controller made with that name runs the builder
    // when its view is first asked for; the builder sets the view and fills the outlets.
    UIViewController::registerNib("TestNib", [](UIViewController& c) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 320, 460));
        auto field = std::make_shared<UITextField>(CGRect(10, 10, 300, 31));
        root->addSubview(field);
        c.setView(root);
        c.setOutlet("txtCode", field);
    });
    std::vector<std::string> log;
    auto screen = std::make_shared<Screen>("nib", &log);
    auto withNib = std::make_shared<UIViewController>("TestNib");
    // The builder has not run before view() is called, so the outlet is still null.
    ASSERT_TRUE(withNib->outlet<UITextField>("txtCode") == nullptr);
    withNib->view();
    auto field = withNib->outlet<UITextField>("txtCode");
    ASSERT_TRUE(field);
    // findById finds the same field by the outlet name, so the outlet name also serves as the
    // view's identifier.
    EXPECT_EQ(test::findById(*withNib->view(), "txtCode"), field.get());
    UIApplication::sharedApplication().receiveMemoryWarning();
    // withNib was never shown, so the warning releases its view.
    EXPECT_FALSE(withNib->isViewLoaded());  // not on screen: released
}

TEST(Controllers, MemoryWarningReachesDelegateThenCachesThenScreensOnce) {
    test::UIHarness ui;
    std::vector<std::string> order;
    struct Delegate : UIApplicationDelegate {
        std::vector<std::string>* order;
        void applicationDidReceiveMemoryWarning(UIApplication&) override { order->push_back("delegate"); }
    } delegate;
    delegate.order = &order;
    UIApplication::sharedApplication().setDelegate(&delegate);
    struct Unloading : UIViewController {
        std::vector<std::string>* order;
        void viewDidUnload() override { order->push_back("screen"); }
    };
    auto offScreen = std::make_shared<Unloading>();
    offScreen->order = &order;
    // Loads the view without showing it, so offScreen is the only screen the warning can unload;
    // onScreen keeps its view, as the final check shows.
    offScreen->view();
    auto onScreen = std::make_shared<Unloading>();
    onScreen->order = &order;
    ui.show(onScreen);
    // Removed right after the warning, so the handler, which captures order by reference, cannot
    // outlive it.
    const auto handler = addMemoryWarningHandler([&] { order.push_back("cache"); });
    auto observer = NotificationCenter::defaultCenter().addObserver(
        UIApplicationDidReceiveMemoryWarningNotification, nullptr, [&](const Notification&) { order.push_back("notification"); });

    UIApplication::sharedApplication().receiveMemoryWarning();
    removeMemoryWarningHandler(handler);
    // One notification: the off-screen view is released once, the observer
    // hears it once.
    EXPECT_EQ(order, (std::vector<std::string>{"delegate", "cache", "screen", "notification"}));
    EXPECT_TRUE(onScreen->isViewLoaded());
}

TEST(Controllers, ApplicationFrameIsTheCoreScreenLessAShownStatusBar) {
    test::UIHarness ui;
    const screen::Rect core = screen::applicationFrame();
    // The UIKit frame has to match the core screen rect, and while the status bar is shown that
    // rect is 320x460, starting 20 points down.
    EXPECT_EQ(UIScreen::mainScreen().applicationFrame(), CGRect(core.x, core.y, core.width, core.height));
    EXPECT_EQ(UIScreen::mainScreen().applicationFrame(), CGRect(0, 20, 320, 460));
    UIApplication::sharedApplication().setStatusBarHidden(true);
    // With the status bar hidden the frame is the full 320x480, and a view made afterwards takes
    // this size too.
    EXPECT_EQ(UIScreen::mainScreen().applicationFrame(), CGRect(0, 0, 320, 480));
    // A screen made now fills the whole display.
    EXPECT_EQ(std::make_shared<UIViewController>()->view()->frame(), CGRect(0, 0, 320, 480));
}

TEST(Controllers, ToolbarSharesItsWidthAmongFlexibleSpaces) {
    test::UIHarness ui;
    auto bar = std::make_shared<UIToolbar>(CGRect(0, 44, 320, 44));
    bar->setBarStyle(UIBarStyle::BlackTranslucent);
    int taps = 0;
    auto flexible = [] { return UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FlexibleSpace); };
    auto copy = UIBarButtonItem::withTitle("Select and Copy the PIN", UIBarButtonItemStyle::Plain,
                                           [&](UIBarButtonItem&) { ++taps; });
    // One titled item between two flexible spaces is the only button drawn, and the equal shares
    // put its centre at 160 on the 320-wide bar.
    bar->setItems({flexible(), copy, flexible()});
    ui.window().addSubview(bar);
    auto buttons = test::findAllOfClass<UIButton>(*bar);
    ASSERT_EQ(buttons.size(), 1u);
    UIView* button = buttons[0];
    EXPECT_EQ(test::visibleText(*button), "Select and Copy the PIN");
    // Centred: the two spaces take equal shares.
    EXPECT_DOUBLE_EQ(button->frame().midX(), 160);
    test::tap(*button);
    EXPECT_EQ(taps, 1);

    auto fixed = UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::FixedSpace);
    fixed->setWidth(50);
    // x 56 is the 50-point fixed space plus 6, and Done ends at 314, which is 6 short of the 320
    // width. The flexible space takes whatever lies between copy and Done, and space items get no
    // button, so there are two buttons.
    bar->setItems({fixed, copy, flexible(), UIBarButtonItem::withSystemItem(UIBarButtonSystemItem::Done)});
    ui.settle();
    buttons = test::findAllOfClass<UIButton>(*bar);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_DOUBLE_EQ(buttons[0]->frame().x(), 56);
    EXPECT_EQ(test::visibleText(*buttons[1]), "完成");
    EXPECT_DOUBLE_EQ(buttons[1]->frame().maxX(), 314);
    // BlackTranslucent appears in the dump as barStyle 2.
    EXPECT_EQ(bar->dump().dictionary().get("barStyle"), Value(2));
}

}  // namespace
}  // namespace pv
