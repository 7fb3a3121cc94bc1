// The application for one test: a fresh home, the headless screens on the
// main loop's virtual clock, the account-server double, the scrambling relay
// in front of a SIPp call manager, and the application delegate launched
// the way the platform launches it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kv_parlavox_app_delegate.h"
#include "peers/account_server/account_server_double.h"
#include "peers/prosody/prosody_server.h"
#include "peers/sip_relay/sip_relay.h"
#include "peers/sip_relay/sipp.h"
#include "core/log.h"
#include "core/notification_center.h"
#include "support/log_capture.h"
#include "support/reserved_port.h"
#include "support/temp_home.h"
#include "support/ui/ui_driver.h"

namespace pv::test {

// The line the tests sign in with (the double's session).
inline constexpr const char* kLineNumber = "8001001";
inline constexpr const char* kLinePassword = "line-secret";

class AppFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    void setSetting(const std::string& key, Value value);
    // The account keys of a signed-in user with the double's session and the line.
    void signIn();
    // The same with the call manager out of reach (it is named "localhost",
    // which reachability reports unreachable): the SIP stack starts, no line
    // registers. For tests that make no calls.
    void signInOutOfReach();
    // A new application delegate, launched.
    void launch();
    KVParlavoxAppDelegate& app() { return *delegate_; }
    UIApplication& application() { return UIApplication::sharedApplication(); }

    // Runs the main loop (virtual clock standing) until the condition holds.
    bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(10));
    // Moves the virtual clock; due timers run.
    void advance(double seconds) { ui_->advance(seconds); }
    void settle() { ui_->settle(); }

    // What the reachability watch reports for the call manager's host.
    void setHostReachable(bool reachable);

    // SIPp scenarios from tests/app/sipp (else tests/voip/sipp) as the call
    // manager behind the relay, or as a caller through it.
    std::unique_ptr<Sipp> startManager(const std::string& scenario, int calls,
                                       std::map<std::string, std::string> variables = {});
    std::unique_ptr<Sipp> startCaller(const std::string& scenario, std::map<std::string, std::string> variables = {});
    void expectPassed(Sipp& sipp, std::chrono::milliseconds limit = std::chrono::seconds(15));

    // Prosody on loopback with the double's account and a friend's (10002,
    // "token-b"), the application pointed at it; its TLS certificate trusted.
    std::unique_ptr<ProsodyServer> startChatServer();

    // Launches signed in and waits for the line's registration with the scenario.
    std::unique_ptr<Sipp> launchRegistered(const std::string& scenario, int calls,
                                           std::map<std::string, std::string> variables = {});

    // The SIP messages the phone sent that start with the text.
    std::vector<std::string> phoneMessages(const std::string& startsWith) const;
    // The CSeq numbers of the phone's requests of a method, each once: a
    // request sent again, or an ACK repeated for an answer the peer sent
    // again, carries its number again.
    std::vector<std::string> cseqsOf(const std::string& method) const;
    // Whether the phone's INVITEs number `count` and the last one is
    // acknowledged: an answered re-INVITE, not an ACK repeated for an earlier one.
    bool lastOfInvitesAcknowledged(std::size_t count) const;
    // The last "CallState" of this state, once it has arrived.
    std::optional<Dictionary> waitForCallState(int state);
    // How many "CallState" reports of this state have arrived so far.
    std::size_t callStateReports(int state) const;

    // Notifications seen since the test began.
    std::vector<Dictionary> notifications(const std::string& name) const;
    std::vector<std::string> logLines() const { return log_.lines(); }
    bool logged(const std::string& text) const;

    // The window's root and what it presents.
    UIWindow& window() { return *app().window(); }
    UITabBarController* tabBar() { return app().tabBarController().get(); }
    std::string topAlertTitle();
    // Taps the in-call screen's end-call button.
    void tapEndCall();

    TempHome home_;
    std::unique_ptr<UIHarness> ui_;
    AccountServerDouble account_;
    SipRelay relay_;
    // The phone's SIP port, and a chat port nobody listens on.
    ReservedPort sipPort_, closedChatPort_;
    std::uint16_t localPort_ = 0;
    std::unique_ptr<KVParlavoxAppDelegate> delegate_;

private:
    std::map<std::string, std::vector<Dictionary>> seen_;
    std::vector<NotificationCenter::Token> tokens_;
    // The stack's threads log too.
    LogCapture log_;
    bool hostReachable_ = true;
    bool callManagerOutOfReach_ = false;
};

std::filesystem::path appScenario(const std::string& name);

}  // namespace pv::test
