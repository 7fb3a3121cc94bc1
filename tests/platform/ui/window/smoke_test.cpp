/*
 * Builds a two-tab interface, shows it through the UI harness, renders the resulting screen to an
 * image and checks the image's width. The first tab is a navigation controller over ListScreen, a
 * plain table with two sections of eight subtitle cells each, plus section headers and a section
 * index. The second tab is a bare titled controller. The image is also saved to a file so it can
 * be looked at after the run, though the test asserts only its width.
 */
#include <gtest/gtest.h>

#include "platform/ui/controllers/navigation_controller.h"
#include "platform/ui/controllers/tab_bar_controller.h"
#include "platform/ui/controllers/table_view_controller.h"
#include "platform/ui/views/button.h"
#include "platform/ui/views/switch.h"
#include "platform/ui/views/text_field.h"
#include "platform/ui/window/screen_renderer.h"
#include "qt_app.h"
#include "support/ui/ui_driver.h"

namespace pv {
namespace {

// Every override answers without looking at the table view, so both sections are identical apart
// from their headers and the row number in each cell's text.
class ListScreen : public UITableViewController {
public:
    ListScreen() : UITableViewController(UITableViewStyle::Plain) { setTitle("联系人"); }
    int numberOfSectionsInTableView(UITableView&) override { return 2; }
    int numberOfRowsInSection(UITableView&, int) override { return 8; }
    // Section 0 gets header "A" and every other section gets "B"; with two sections, these line up
    // with the two index titles below.
    std::optional<std::string> titleForHeaderInSection(UITableView&, int s) override { return s ? "B" : "A"; }
    UITableViewCellPtr cellForRowAtIndexPath(UITableView& t, const NSIndexPath& p) override {
        auto c = t.dequeueReusableCellWithIdentifier("Cell");
        // A cell is built only when none can be dequeued, and it is built with the same "Cell"
        // identifier so that later dequeues can return it.
        if (!c) c = std::make_shared<UITableViewCell>(UITableViewCellStyle::Subtitle, "Cell");
        c->textLabel()->setText("张三 " + std::to_string(p.row()));
        c->detailTextLabel()->setText("13800138000");
        c->setAccessoryType(UITableViewCellAccessoryType::DisclosureIndicator);
        return c;
    }
    std::optional<std::vector<std::string>> sectionIndexTitlesForTableView(UITableView&) override {
        return std::vector<std::string>{"A", "B"};
    }
};

TEST(Smoke, RendersATabbedScreen) {
    // The Qt application object has to exist before any view or window is created.
    test::ensureQtApplication();
    test::UIHarness ui;
    auto list = std::make_shared<ListScreen>();
    auto nav = std::make_shared<UINavigationController>(list);
    auto other = std::make_shared<UIViewController>();
    other->setTitle("设置");
    auto tabs = std::make_shared<UITabBarController>();
    tabs->setViewControllers({nav, other});
    ui.show(tabs);
    // Lets pending showing and layout work finish, so the renderer sees the screen as it was
    // finally shown.
    ui.settle();
    ScreenRenderer renderer;
    QImage image = renderer.renderImage({"12:00"}, 2);
    image.save("/tmp/window-smoke.png");
    EXPECT_EQ(image.width(), 640);
}

}  // namespace
}  // namespace pv
