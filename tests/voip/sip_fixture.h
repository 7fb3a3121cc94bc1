// A softphone for one test: a fresh home with the softphone settings, a fake
// application delegate, the scrambling relay as the call manager's address,
// and the notifications the stack posts, collected on the main loop.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "peers/sip_relay/sip_relay.h"
#include "peers/sip_relay/sipp.h"
#include "core/notification_center.h"
#include "core/value.h"
#include "support/temp_home.h"
#include "voip/sip_app_delegate.h"
#include "voip/sip_bridge.h"

namespace pv::test {

class FakeAppDelegate : public SipAppDelegate {
public:
    void displayParameterError(std::string_view message) override { errors.emplace_back(message); }
    std::vector<std::string> errors;
};

class SipFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    app_config_t* config() { return delegate_.pjsipConfig(); }
    void setSetting(const std::string& key, Value value);

    // Starts the stack and adds the line's account (asserting success).
    void startStack();
    void connect();
    // Starts the stack and registers the line at a registrar that then goes.
    void registerLine();

    // Runs the main loop until the condition holds (false after the timeout).
    bool runUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = std::chrono::seconds(8));

    // The notifications so far, in the order they reached the main loop.
    const std::vector<Dictionary>& callStates() const { return callStates_; }
    const std::vector<Dictionary>& regStates() const { return regStates_; }
    // Waits for a "RegState" with this status; its user info.
    std::optional<Dictionary> waitForRegStatus(int status);
    // Waits for a "CallState" in this state; its user info.
    std::optional<Dictionary> waitForCallState(int state);

    // A SIPp server scenario from tests/voip/sipp, answering at the relay's manager side.
    std::unique_ptr<Sipp> startManager(const std::string& scenario, int calls,
                                       std::map<std::string, std::string> variables = {});
    // A SIPp client scenario calling the phone through the relay, its calls
    // one after another.
    std::unique_ptr<Sipp> startCaller(const std::string& scenario, std::map<std::string, std::string> variables,
                                      int calls = 1);
    // Waits for SIPp's verdict; a test failure with its diagnostics unless it passed.
    void expectPassed(Sipp& sipp, std::chrono::milliseconds timeout = std::chrono::seconds(10));

    // The messages the phone sent that start with this text (a method, a status line).
    std::vector<std::string> phoneMessages(const std::string& startsWith) const;

    TempHome home_;
    FakeAppDelegate delegate_;
    SipRelay relay_;
    ReservedPort localReservation_;
    std::uint16_t localPort_ = 0;
    pjsua_acc_id acc_ = PJSUA_INVALID_ID;
    pjsua_call_id call_ = PJSUA_INVALID_ID;

private:
    // The first of the notifications whose field has the value, once one has come.
    std::optional<Dictionary> waitForEntry(const std::vector<Dictionary>& notes, const char* field, std::int64_t value);

    std::vector<Dictionary> callStates_;
    std::vector<Dictionary> regStates_;
    NotificationCenter::Token callToken_;
    NotificationCenter::Token regToken_;
};

std::filesystem::path scenario(const std::string& name);

}  // namespace pv::test
