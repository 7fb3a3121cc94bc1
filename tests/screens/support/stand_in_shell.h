// An application shell for screens shown on their own: the database, the
// number map, the normalisation of the application delegate, friends'
// presence as the test or benchmark sets it, and a record of the calls
// asked for.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "screens/support/dial_recorder.h"
#include "screens/app_shell.h"
#include "sqlite/pv_database.h"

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
    void connectSignedInAccount() override {}
    void unboundCommAccount() override {}
    void removeCommunityLocalData() override {}
    // As the application delegate answers: offline unless the line is
    // registered and the chat client open; then online when the friend's
    // client takes push or friend-presence push is off; otherwise as the
    // friend's last presence said.
    bool getOnlineStatus(int serviceId, bool isSupportPush) override {
        if (!connected) return false;
        if (isSupportPush || !presencePush) return true;
        return online.count(serviceId) && online.at(serviceId);
    }
    void goOnline(bool) override {}
    Dictionary& allPhoneNumberAndAbId() override { return numbers_; }
    // As the application delegate does it: no blanks, brackets, slashes,
    // hyphens or dots; letters become their keypad digits.
    std::string normalizePhoneNumber(const std::string& number) const override;
    void dialup(const std::string& number, bool normalize, const std::optional<std::string>& meta) override {
        dials.dialup(number, normalize, meta);
    }

    void setTabBarController(std::shared_ptr<UITabBarController> tabs) { tabs_ = std::move(tabs); }

    bool connected = true;
    bool presencePush = true;
    std::map<int, bool> online;
    DialRecorder dials;

private:
    std::shared_ptr<PVDatabase> db_;
    std::shared_ptr<UITabBarController> tabs_;
    std::shared_ptr<OAuthEngine> engine_;
    Dictionary numbers_;
};

}  // namespace pv::test
