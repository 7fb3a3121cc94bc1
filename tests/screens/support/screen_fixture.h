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

#include "peers/account_server/account_server_double.h"
#include "screens/support/stand_in_shell.h"
#include "support/log_capture.h"
#include "support/temp_home.h"
#include "support/ui/address_book_driver.h"
#include "ui/controllers/navigation_controller.h"

namespace pv::test {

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
