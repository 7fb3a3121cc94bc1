// A small screen built, driven and read the way screen tests do it.
#include <gtest/gtest.h>

#include "ui/controllers/navigation_controller.h"
#include "ui/controllers/table_view_controller.h"
#include "ui/views/button.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// Grouped table screen pushed after a valid number; its title and class name appear in the
// navigation dump checked at the end.
class ListScreen : public UITableViewController {
public:
    ListScreen() : UITableViewController(UITableViewStyle::Grouped) { setTitle("完成注册"); }
    std::vector<std::string> rows{"alpha", "beta"};
    std::string picked;
    int numberOfRowsInSection(UITableView&, int) override { return static_cast<int>(rows.size()); }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        // Reuses a queued cell when the table has one and only builds a Value2 cell when it
        // returns none.
        auto c = t.dequeueReusableCellWithIdentifier("Cell");
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Value2, "Cell");
        c->textLabel()->setText(rows[p.row()]);
        return c;
    }
    // Remembers the tapped row's text so the test can read which row was chosen.
    void didSelectRowAtIndexPath(UITableView&, const NSIndexPath& p) override { picked = rows[p.row()]; }
};

// Loads its view from the nib registered under "NumberScreen", so that nib must be registered
// before the screen is shown.
class NumberScreen : public UIViewController, public UIAlertViewDelegate {
public:
    NumberScreen() : UIViewController("NumberScreen") { setTitle("请求激活码"); }
    void viewDidLoad() override {
        // The button comes from the nib's outlet, which exists only once the view has loaded.
        outlet<UIButton>("btnNext")->addTarget(UIControlEventTouchUpInside, [this](UIControl&, UIEvent*) { next(); });
    }
    void next() {
        auto field = outlet<UITextField>("txtEnterPhoneNumber");
        field->resignFirstResponder();
        // Only exactly 11 characters pass; anything shorter or longer shows an alert and keeps
        // this screen.
        if (field->text().size() != 11) {
            auto alert = std::make_shared<UIAlertView>("输入号码不正确，请检查.", "", this, "确认");
            alert->show();
            return;
        }
        // Needs a navigation controller above this screen, as the test provides.
        navigationController()->pushViewController(std::make_shared<ListScreen>(), true);
    }
};

TEST(SampleScreen, BuiltFromANibDrivenByTapsAndReadAsData) {
    // Registered before the screen is created and shown, so viewDidLoad finds both outlets.
    UIViewController::registerNib("NumberScreen", [](UIViewController& c) {
        auto root = std::make_shared<UIView>(CGRect(0, 0, 320, 416));
        auto field = std::make_shared<UITextField>(CGRect(20, 20, 280, 31));
        field->setPlaceholder("手机号码");
        auto next = std::make_shared<UIButton>(CGRect(20, 70, 280, 44));
        next->setTitle("下一步", UIControlStateNormal);
        root->addSubview(field);
        root->addSubview(next);
        c.setView(root);
        c.setOutlet("txtEnterPhoneNumber", field);
        c.setOutlet("btnNext", next);
    });
    test::UIHarness ui;
    auto screen = std::make_shared<NumberScreen>();
    auto nav = std::make_shared<UINavigationController>(screen);
    ui.show(nav);

    // The field is found by its placeholder, since it holds no text yet.
    auto* field = static_cast<UITextField*>(test::findByText(ui.window(), "手机号码"));
    ASSERT_TRUE(field);
    // Ten digits, one short, so the next tap must raise the alert.
    test::typeText(*field, "1380013800");
    ASSERT_TRUE(test::tapText(ui.window(), "下一步"));
    ASSERT_TRUE(test::topAlert());
    EXPECT_EQ(test::topAlert()->title(), "输入号码不正确，请检查.");
    EXPECT_TRUE(test::answerPanel("确认"));

    // Appending one digit makes 11 characters, so the tap pushes the list instead of alerting.
    test::typeText(*field, "0");
    test::tapText(ui.window(), "下一步");
    EXPECT_FALSE(test::topAlert());
    auto* list = dynamic_cast<ListScreen*>(nav->topViewController());
    ASSERT_TRUE(list);
    EXPECT_EQ(test::rowTexts(*list->tableView()), (std::vector<std::string>{"alpha", "beta"}));
    // Section 0, row 1 is "beta".
    test::tapRow(*list->tableView(), 0, 1);
    EXPECT_EQ(list->picked, "beta");

    Value d = nav->dump();
    // The dump names framework classes, not the test subclasses: NumberScreen appears as
    // UIViewController and ListScreen as UITableViewController.
    EXPECT_EQ(d["stack"], Value(Array{"UIViewController", "UITableViewController"}));
    EXPECT_EQ(d["navigationBar"]["topItem"]["title"], Value("完成注册"));
    EXPECT_EQ(d["top"]["view"]["class"], Value("UITableView"));
}

}  // namespace
}  // namespace pv
