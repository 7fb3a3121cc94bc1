// What each kind of view looks like in the window: bars, tables, controls
// in their states, alerts, sheets, the progress overlay and what views draw
// for themselves.
#include <gtest/gtest.h>

#include "ui/extensions/progress_hud.h"
#include "ui/extensions/round_progress_view.h"
#include "ui/controllers/message_compose_view_controller.h"
#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/tab_bar_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/button.h"
#include "ui/views/switch.h"
#include "ui/views/text_field.h"
#include "support/window/screenshot.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// Three sections named A to C by 'A' + s, four rows each, with an index column whose titles match
// the headers.
class Contacts : public UITableViewController {
public:
    Contacts() : UITableViewController(UITableViewStyle::Plain) { setTitle("联系人"); }
    int numberOfSectionsInTableView(UITableView&) override { return 3; }
    int numberOfRowsInSection(UITableView&, int) override { return 4; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override {
        return std::string(1, static_cast<char>('A' + s));
    }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        return std::vector<std::string>{"A", "B", "C"};
    }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("Cell");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
        // The table is indexed by row, which stays within range because each section has exactly
        // four rows.
        static const char* names[] = {"张伟", "王芳", "李娜", "Alice Zhang"};
        c->textLabel()->setText(names[p.row()]);
        c->detailTextLabel()->setText("1380013800" + std::to_string(p.row()));
        // Only row 1 shows a detail disclosure button; every other row shows a plain indicator.
        c->setAccessoryType(p.row() == 1 ? UITableViewCellAccessoryType::DetailDisclosureButton
                                         : UITableViewCellAccessoryType::DisclosureIndicator);
        return c;
    }
};

// In the grouped table, section 0 has three rows and no header, and section 1 has one row under
// its header.
class Settings : public UITableViewController {
public:
    Settings() : UITableViewController(UITableViewStyle::Grouped) { setTitle("设置"); }
    int numberOfSectionsInTableView(UITableView&) override { return 2; }
    int numberOfRowsInSection(UITableView&, int s) override { return s ? 1 : 3; }
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override {
        return s ? std::optional<std::string>("帐号") : std::nullopt;
    }
    // A new cell is built on every call, with an empty identifier and no reuse.
    UITableViewCellPtr cellForRowAtIndexPath(UITableView&, const NSIndexPath& p) override {
        auto c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value1, "");
        if (p.section() == 1) {
            c->textLabel()->setText("退出登录");
            c->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
            return c;
        }
        static const char* titles[] = {"按键音", "通知", "版本"};
        c->textLabel()->setText(titles[p.row()]);
        // Rows 0 and 1 carry switches, with only row 0 on. Row 2 shows a text detail instead.
        if (p.row() < 2) {
            auto s = std::make_shared<UISwitch>();
            s->setOn(p.row() == 0);
            c->setAccessoryView(s);
        } else {
            c->detailTextLabel()->setText("1.7.1");
        }
        return c;
    }
};

std::shared_ptr<UITabBarController> tabs(std::vector<UIViewControllerPtr> screens) {
    auto t = std::make_shared<UITabBarController>();
    t->setViewControllers(std::move(screens));
    return t;
}

// The two-tab screen with the contacts list in a navigation controller is compared with its stored
// reference image.
TEST(ViewGallery, PlainTableWithSectionsIndexAndTabs) {
    test::UIHarness ui;
    auto contacts = std::make_shared<Contacts>();
    auto settings = std::make_shared<Settings>();
    auto nav = std::make_shared<UINavigationController>(contacts);
    nav->tabBarItem().title = "联系人";
    ui.show(tabs({nav, std::make_shared<UINavigationController>(settings)}));
    ui.settle();
    // Selected after the settle, without animation or scrolling, so the picture shows row 2 of
    // section A highlighted.
    contacts->tableView()->selectRowAtIndexPath(NSIndexPath::indexPathForRow(2, 0), false, UITableViewScrollPosition::None);
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-plain-table");
}

TEST(ViewGallery, GroupedTableWithSwitchesAndABackButton) {
    test::UIHarness ui;
    auto root = std::make_shared<UIViewController>();
    root->setTitle("更多");
    auto nav = std::make_shared<UINavigationController>(root);
    ui.show(nav);
    // The push happens after the root is on screen and without animation, so the bar shows the
    // pushed screen with a way back to the root.
    nav->pushViewController(std::make_shared<Settings>(), false);
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-grouped-table");
}

// Each control is set to one state here, so a single picture holds them all.
TEST(ViewGallery, ControlsInTheirStates) {
    test::UIHarness ui;
    auto screen = std::make_shared<UIViewController>();
    screen->setTitle("请求激活码");
    auto nav = std::make_shared<UINavigationController>(screen);
    ui.show(nav);
    UIView& v = *screen->view();
    v.setBackgroundColor(UIColor::groupTableViewBackgroundColor());
    auto field = std::make_shared<UITextField>(CGRect(20, 20, 280, 31));
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setFont(UIFont::systemFontOfSize(17));
    field->setPlaceholder("手机号码");
    auto typed = std::make_shared<UITextField>(CGRect(20, 64, 280, 31));
    typed->setBorderStyle(UITextBorderStyle::RoundedRect);
    typed->setFont(UIFont::systemFontOfSize(17));
    auto next = std::make_shared<UIButton>(CGRect(20, 110, 280, 44), UIButtonType::RoundedRect);
    next->setTitle("下一步", UIControlStateNormal);
    auto pressed = std::make_shared<UIButton>(CGRect(20, 164, 135, 44), UIButtonType::RoundedRect);
    pressed->setTitle("按下", UIControlStateNormal);
    // The highlight is set directly, so the button draws pressed without any touch.
    pressed->setHighlighted(true);
    auto disabled = std::make_shared<UIButton>(CGRect(165, 164, 135, 44), UIButtonType::RoundedRect);
    disabled->setTitle("不可用", UIControlStateNormal);
    disabled->setEnabled(false);
    auto on = std::make_shared<UISwitch>(CGRect(20, 224, 0, 0));
    on->setOn(true);
    auto off = std::make_shared<UISwitch>(CGRect(206, 224, 0, 0));
    auto segments = std::make_shared<UISegmentedControl>(std::vector<std::string>{"全部", "在线", "新浪"});
    segments->setFrame(CGRect(20, 270, 280, 36));
    segments->setSelectedSegmentIndex(1);
    // The spinner, the two small buttons and the ring are placed by centre or fixed frame in one
    // row at y 340.
    auto spinner = std::make_shared<UIActivityIndicatorView>(UIActivityIndicatorViewStyle::Gray);
    spinner->setCenter({40, 340});
    spinner->startAnimating();
    auto info = UIButton::buttonWithType(UIButtonType::DetailDisclosure);
    info->setCenter({100, 340});
    auto add = UIButton::buttonWithType(UIButtonType::ContactAdd);
    add->setCenter({150, 340});
    auto ring = std::make_shared<PVRoundProgressView>(CGRect(190, 322, 37, 37));
    ring->setBackgroundColor(UIColor::darkGrayColor());
    ring->setProgress(0.3);
    // Views are added in this order, so each later one draws above the earlier ones.
    for (UIViewPtr w : std::vector<UIViewPtr>{field, typed, next, pressed, disabled, on, off, segments, spinner, info, add, ring})
        v.addSubview(w);
    // Text is typed only into the second field, so the picture shows one field with its
    // placeholder and one with text.
    test::typeText(*typed, "13800138000");
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-controls");
}

TEST(ViewGallery, AnAlertOverAScreen) {
    test::UIHarness ui;
    auto screen = std::make_shared<UIViewController>();
    screen->setTitle("请求激活码");
    screen->view()->setBackgroundColor(UIColor::whiteColor());
    ui.show(std::make_shared<UINavigationController>(screen));
    // The alert has no delegate and only a cancel button.
    auto alert = std::make_shared<UIAlertView>("提示.", "你的内测申请已提交，内测资格审核中，感谢您的支持！", nullptr, "确认");
    alert->show();
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-alert");
}

TEST(ViewGallery, AnActionSheetFromTheTabBar) {
    test::UIHarness ui;
    auto contacts = std::make_shared<Contacts>();
    auto t = tabs({std::make_shared<UINavigationController>(contacts), std::make_shared<UIViewController>()});
    ui.show(t);
    // The sheet has an empty title and two buttons besides cancel, and it rises from the tab bar.
    auto sheet = std::make_shared<UIActionSheet>("", nullptr, "Cancel", std::nullopt,
                                                 std::vector<std::string>{"Create New Contact", "Add to Existing Contact"});
    sheet->showFromTabBar(&t->tabBar());
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-action-sheet");
}

TEST(ViewGallery, TheTextMessageComposerCoversTheScreen) {
    test::UIHarness ui;
    auto contacts = std::make_shared<Contacts>();
    auto nav = std::make_shared<UINavigationController>(contacts);
    ui.show(nav);
    auto composer = std::make_shared<MFMessageComposeViewController>();
    composer->setRecipients({"13912345678"});
    composer->setBody("我正在使用[Parlavox]，可以给通讯录联系人和微博好友打免费电话，推荐你也来使用。");
    // The composer is presented without animation, so after the settle it already covers the
    // navigation screen.
    nav->presentModalViewController(composer, false);
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-message-composer");
}

TEST(ViewGallery, TheProgressOverlay) {
    test::UIHarness ui;
    auto screen = std::make_shared<UIViewController>();
    screen->setTitle("完成注册");
    screen->view()->setBackgroundColor(UIColor::whiteColor());
    auto nav = std::make_shared<UINavigationController>(screen);
    ui.show(nav);
    // The overlay is added to the navigation controller's view, not the screen's, so it covers the
    // bar too.
    auto hud = PVProgressHUD::showHUDAddedTo(nav->view().get(), false);
    hud->setLabelText("处理中，请稍候...");
    ui.settle();
    test::expectLooksLike(test::renderScreen(), "ui/window", "gallery-progress-overlay");
}

}  // namespace
}  // namespace pv
