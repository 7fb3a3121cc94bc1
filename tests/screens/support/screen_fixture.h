// The screens of the contacts tab and the detail screens on their own: a
// fresh home and database, the headless window on the virtual clock, the
// account-server double on loopback as the user's server, and a stand-in
// application shell whose friends' presence the test sets.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "app/support/dial_recorder.h"
#include "peers/account_server/account_server_double.h"
#include "screens/app_shell.h"
#include "sqlite/pv_database.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/ui/address_book_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {

// The user's own address-book account in the tests.
inline constexpr const char* kOwnAddrAccount = "addr:13800000001";

class StandInShell : public AppShell {
public:
    explicit StandInShell(std::shared_ptr<PVDatabase> db) : db_(std::move(db)) {}

    UIWindow* window() const override { return nullptr; }
    const std::shared_ptr<UITabBarController>& tabBarController() const override { return tabs_; }
    std::shared_ptr<UITabBarController> getMainFrameViewController() override { return tabs_; }
    UIViewControllerPtr getRequestCodeViewController() override { return nullptr; }
    const std::shared_ptr<PVDatabase>& appDb() const override { return db_; }
    std::shared_ptr<OAuthEngine> initOAuthEngine() override { return nullptr; }
    const std::shared_ptr<OAuthEngine>& oAuthEngine() const override { return engine_; }
    void unboundCommAccount() override {}
    void removeCommunityLocalData() override {}
    bool getOnlineStatus(int serviceId, bool) override { return online.count(serviceId) && online.at(serviceId); }
    void goOnline(bool) override {}
    Dictionary& allPhoneNumberAndAbId() override { return numbers_; }
    // As the application delegate does it: no blanks, brackets, slashes,
    // hyphens or dots; letters become their keypad digits.
    std::string normalizePhoneNumber(const std::string& number) const override;
    void dialup(const std::string& number, bool normalize, const std::optional<std::string>& meta) override {
        dials.dialup(number, normalize, meta);
    }

    void setTabBarController(std::shared_ptr<UITabBarController> tabs) { tabs_ = std::move(tabs); }

    std::map<int, bool> online;
    DialRecorder dials;

private:
    std::shared_ptr<PVDatabase> db_;
    std::shared_ptr<UITabBarController> tabs_;
    std::shared_ptr<OAuthEngine> engine_;
    Dictionary numbers_;
};

class ScreenFixture : public ::testing::Test {
protected:
    ScreenFixture();
    ~ScreenFixture() override;

    // The screen at the root of a navigation controller in the window; its
    // view loads and it appears.
    std::shared_ptr<UINavigationController> showInNavigation(const UIViewControllerPtr& screen);
    // Runs the main loop (the virtual clock standing) until the condition holds.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // The account-server requests to the path so far.
    std::vector<AccountServerDouble::FieldMap> requestsTo(const std::string& path) const;
    // Posts a presence of the friend as the chat client does.
    void postPresence(int kvId, bool online);

    TempHome home_;
    std::unique_ptr<UIHarness> ui_;
    AccountServerDouble account_;
    std::shared_ptr<PVDatabase> db_;
    std::unique_ptr<StandInShell> shell_;
    LogCapture log_;
};

}  // namespace pv::test
