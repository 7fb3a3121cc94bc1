#include "screens/support/screen_fixture.h"

#include "account/account_keys.h"
#include "chat/client/chtclt.h"
#include "core/run_loop.h"
#include "db/init_database.h"
#include "platform/services/user_defaults.h"

namespace pv::test {

ScreenFixture::ScreenFixture() {
    // The reset comes first, so the settings written below are the only ones a test starts with.
    UserDefaults::resetStandard();
    ui_ = std::make_unique<UIHarness>();
    db_ = InitDatabase::openApplicationDatabase();
    shell_ = std::make_unique<StandInShell>(db_);
    // The application holds only a raw pointer to the shell, so the destructor clears it while
    // shell_ still exists.
    UIApplication::sharedApplication().setDelegate(shell_.get());
    UserDefaults& defaults = UserDefaults::standard();
    defaults.setObject(account::kServerSetting, account_.baseAddress());
    defaults.setObject("microblogImageHost", account_.baseAddress());
    defaults.setObject(account::kId, AccountServerDouble::kServiceId);
    defaults.setObject(account::kCheckToken, AccountServerDouble::kCheckToken);
    defaults.setObject(account::kAddrAccount, kOwnAddrAccount);
    defaults.setObject(account::kCommunityAccount, "sina:1864001");
}

ScreenFixture::~ScreenFixture() {
    // The harness goes before the delegate is cleared, so no screen outlives the shell it calls.
    ui_.reset();
    UIApplication::sharedApplication().setDelegate(nullptr);
    // Replies still under way find no screen.
    RunLoop::main().poll();
}

std::shared_ptr<UINavigationController> ScreenFixture::showInNavigation(const UIViewControllerPtr& screen) {
    auto navigation = std::make_shared<UINavigationController>(screen);
    ui_->show(navigation);
    ui_->settle();
    return navigation;
}

bool ScreenFixture::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    return RunLoop::main().runUntil(condition, limit);
}

std::vector<AccountServerDouble::FieldMap> ScreenFixture::requestsTo(const std::string& path) const {
    std::vector<AccountServerDouble::FieldMap> out;
    // Each request's fields are copied into a FieldMap of its own, so callers get values rather
    // than views into the double.
    for (const auto& fields : account_.requestsTo(path)) out.emplace_back(fields.begin(), fields.end());
    return out;
}

void ScreenFixture::postPresence(int kvId, bool online) {
    // The shell's map is set before the notification is posted, so an observer that calls
    // getOnlineStatus on receipt already sees the new state.
    shell_->online[kvId] = online;
    NotificationCenter::defaultCenter().post(
        PN_CHTCLT_EVENT_PRESENCE, nullptr,
        Dictionary{{"fromUsr", std::to_string(kvId)},
                   {"fromStr", std::to_string(kvId) + "@127.0.0.1"},
                   {"toStr", "10001@127.0.0.1"},
                   {"isOnline", online}});
}

}  // namespace pv::test
