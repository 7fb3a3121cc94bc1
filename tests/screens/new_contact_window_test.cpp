// A contact entered in the phone window with mouse and keyboard, the whole
// way: "+" on the contacts tab, the name and a number typed into the new
// contact's fields, Done; the contact shows under its letter, and once the
// friend synchronisation has told the account server its number (which
// another user of the service has), it shows as that friend with a live
// call button, also in the registered view.
#include <mutex>

#include "foundation/extensions/string_additions.h"
#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "screens/builtin_assistant.h"
#include "screens/contact_list_view_controller.h"
#include "screens/support/screen_fixture.h"
#include "support/window/qt_app.h"
#include "support/window/qt_input.h"
#include "ui/extensions/call_button_extend.h"
#include "ui/views/switch.h"
#include "ui/window/phone_window.h"

namespace pv::test {
namespace {

constexpr const char* kFriendNumber = "13900139001";
constexpr int kFriendKvId = 20001;

// The account server: the friend's number belongs to a user of the service;
// an upload that names it makes the friend list one version newer, with
// that user in it.
struct FriendServer {
    std::mutex mutex;
    bool told = false;

    std::optional<ScriptedReply> answer(const std::string& path, const AccountServerDouble::FieldMap& fields) {
        std::lock_guard lock(mutex);
        const std::string key = md5HexDigestBase64(kFriendNumber);
        if (path == "/friend/update_friends") {
            const auto changes = JSONValue(fields.at("update_friends")).value_or(Value());
            if (changes.isArray())
                for (const Value& change : changes.array())
                    if (change["weibo_uid"] == Value(key) && change["action"] == Value("added")) told = true;
            return accountServerJson(told ? R"({"friend_version":2})" : R"({"friend_version":1})");
        }
        if (path != "/friend/get_friends") return std::nullopt;
        Array friends;
        if (told)
            friends.push_back(Dictionary{{"weibo_type", "addr"},
                                         {"weibo_uid", key},
                                         {"category", "added"},
                                         {"person_info", Dictionary{{"screen_name", "张三"}}},
                                         {"kv_id", kFriendKvId},
                                         {"line_number", "8001001"},
                                         {"is_support_push", true}});
        return accountServerJson(*JSONRepresentation(Value(Dictionary{
            {"friend_version", told ? 2 : 1}, {"next_position", 0}, {"friends", std::move(friends)}})));
    }
};

class NewContactInWindowTest : public ScreenFixture {
protected:
    NewContactInWindowTest() {
        account_.setHandler([server = server_](const std::string& path, const AccountServerDouble::FieldMap& fields) {
            return server->answer(path, fields);
        });
        shell_->online[kFriendKvId] = true;
    }

    UIView& shown(const std::string& text) {
        UIView* v = findByText(ui_->window(), text);
        EXPECT_NE(v, nullptr) << "nothing on screen shows " << text;
        static UIView nothing;
        return v ? *v : nothing;
    }

    std::shared_ptr<FriendServer> server_ = std::make_shared<FriendServer>();
    bool qt_ = (ensureQtApplication(), true);  // before any widget
    PhoneWindow window_{PhoneWindow::Actions{}};

    void click(UIView& view) {
        qtClick(window_, windowCentreOf(view));
        ui_->settle();
    }
    void type(const std::string& text) {
        qtType(window_, QString::fromStdString(text));
        ui_->settle();
    }
    // A pinyin input method: the letters composed, then the characters chosen.
    void composeAndCommit(const std::string& letters, const std::string& chosen) {
        qtCompose(window_, QString::fromStdString(letters.substr(0, 1)));
        qtCompose(window_, QString::fromStdString(letters));
        ui_->settle();
        qtCommit(window_, QString::fromStdString(chosen));
        ui_->settle();
    }
    bool imEnabled() { return qtQuery(window_, Qt::ImEnabled).toBool(); }
};

TEST_F(NewContactInWindowTest, AContactTypedInShowsUnderItsLetterAndAsAFriend) {
    auto contacts = std::make_shared<ContactListViewController>();
    auto navigation = showInNavigation(contacts);
    ASSERT_TRUE(waitFor([&] { return !requestsTo("/friend/get_friends").empty(); }));

    UIView* add = findByAccessibilityLabel(ui_->window(), "Add");
    ASSERT_NE(add, nullptr);
    click(*add);
    ui_->advance(1);
    ASSERT_NE(screenOnWindow<ABNewPersonViewController>(ui_->window()), nullptr);

    click(shown("姓氏"));
    type("张");
    click(shown("名字"));
    type("三");
    click(shown("添加电话"));
    type(kFriendNumber);
    click(shown("完成"));
    ui_->advance(1);
    ASSERT_EQ(navigation->topViewController(), contacts.get());

    // Under Z at once; a friend once the server has heard of the number.
    UITableView& table = *contacts->tableView();
    EXPECT_EQ(rowTexts(table, 25), std::vector<std::string>{"张三"});
    ASSERT_TRUE(waitFor([&] {
        ui_->settle();
        auto cell = cellAt(table, 25, 0);
        auto* call = cell ? dynamic_cast<UICallButtonExtend*>(cell->accessoryView().get()) : nullptr;
        return call && call->isEnabled();
    })) << requestsTo("/friend/update_friends").size() << " uploads";

    qtClick(window_, windowPointOf(*contacts->segmentedControl(), {10, 10}));
    ui_->settle();
    EXPECT_EQ(rowTexts(table), (std::vector<std::string>{kAssistantName, "张三"}));
}

// A Chinese name written with an input method, as a desktop user writes it:
// the new contact's fields and then the contacts' search take what the
// method composes and commits.
TEST_F(NewContactInWindowTest, AChineseNameComposedWithAnInputMethodIsSavedAndSearched) {
    auto contacts = std::make_shared<ContactListViewController>();
    auto navigation = showInNavigation(contacts);
    UIView* add = findByAccessibilityLabel(ui_->window(), "Add");
    ASSERT_NE(add, nullptr);
    EXPECT_FALSE(imEnabled());
    click(*add);
    ui_->advance(1);
    ASSERT_NE(screenOnWindow<ABNewPersonViewController>(ui_->window()), nullptr);

    UIView& lastName = shown("姓氏");
    click(lastName);
    EXPECT_TRUE(imEnabled());
    qtCompose(window_, QStringLiteral("zhang"));
    ui_->settle();
    auto& field = dynamic_cast<UITextField&>(lastName);
    EXPECT_EQ(field.text(), "");
    EXPECT_EQ(field.markedText(), "zhang");
    qtCommit(window_, QStringLiteral("张"));
    ui_->settle();
    EXPECT_EQ(field.text(), "张");
    click(shown("名字"));
    composeAndCommit("san", "三");
    click(shown("完成"));
    ui_->advance(1);
    ASSERT_EQ(navigation->topViewController(), contacts.get());
    EXPECT_FALSE(imEnabled());
    EXPECT_EQ(rowTexts(*contacts->tableView(), 25), std::vector<std::string>{"张三"});

    // The search takes the method's text too, and searches as it is committed.
    qtClick(window_, windowCentreOf(*contacts->searchBar()));
    ui_->settle();
    EXPECT_TRUE(imEnabled());
    composeAndCommit("zhang", "张");
    EXPECT_EQ(contacts->searchBar()->text(), "张");
    EXPECT_EQ(rowTexts(*contacts->searchDisplayController()->searchResultsTableView()), std::vector<std::string>{"张三"});
}

}  // namespace
}  // namespace pv::test
