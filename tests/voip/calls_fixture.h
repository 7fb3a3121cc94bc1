// The fixture of the calls placed and received against SIPp as the call
// manager, through the relay.
#pragma once

#include <pjsua-lib/pjsua.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/system_sound.h"
#include "rtp_sink.h"
#include "sip_fixture.h"
#include "voip/audio_device.h"

namespace pv::test {

constexpr int kCalling = 1, kIncoming = 2, kEarly = 3, kConfirmed = 5, kDisconnected = 6;

class Calls : public SipFixture {
protected:
    // Starts SIPp with the scenario, registers the line and waits for the 200.
    // Scenarios that answer get the relay (their Contact) and the media port.
    std::unique_ptr<Sipp> registerWith(const std::string& scenarioName, int calls, bool answers = true) {
        std::map<std::string, std::string> variables;
        if (answers) {
            variables = {{"relay_port", std::to_string(relay_.phoneSidePort())},
                         {"rtp_port", std::to_string(rtp_.port())}};
        }
        auto sipp = startManager(scenarioName, calls, variables);
        startStack();
        connect();
        EXPECT_TRUE(waitForRegStatus(200)) << sipp->diagnostics();
        return sipp;
    }

    // The states of the call id in the notifications from index `from` on
    // (call ids are reused, so a later call may skip an earlier one's).
    std::vector<int> statesOf(pjsua_call_id id, std::size_t from = 0) const {
        std::vector<int> out;
        const auto& all = callStates();
        for (std::size_t i = from; i < all.size(); ++i)
            if (all[i]["CallID"].toInt64() == id) out.push_back(static_cast<int>(all[i]["State"].toInt64()));
        return out;
    }

    // Waits until the call reaches the state (by its notifications).
    bool reaches(pjsua_call_id id, int state, std::size_t from = 0) {
        return runUntil([&] {
            const auto s = statesOf(id, from);
            return std::find(s.begin(), s.end(), state) != s.end();
        });
    }

    Dictionary last(int state) const {
        Dictionary found;
        for (const auto& d : callStates())
            if (d["State"].toInt64() == state) found = d;
        return found;
    }

    std::vector<std::string> invites() const { return phoneMessages("INVITE "); }

    // SIPp calls the registered line with the app data in the header; the
    // caller, once the phone has seen the call.
    std::unique_ptr<Sipp> callIn(const std::string& header, const std::string& scenarioName = "call_in.xml",
                                 std::map<std::string, std::string> more = {}) {
        clearPlayedSystemSounds();
        std::map<std::string, std::string> variables{{"caller", "9009"},
                                                     {"callee", "1001"},
                                                     {"meta_header", header},
                                                     {"meta", "addr%3a42"},
                                                     {"rtp_port", std::to_string(rtp_.port())}};
        variables.merge(more);
        const std::size_t seen = callStates().size();
        auto caller = startCaller(scenarioName, std::move(variables));
        EXPECT_TRUE(runUntil([&] {
            for (std::size_t i = seen; i < callStates().size(); ++i)
                if (callStates()[i]["State"].toInt64() == kIncoming) return true;
            return false;
        })) << caller->diagnostics();
        return caller;
    }

    // Registers the line, then has SIPp call it.
    std::unique_ptr<Sipp> ringIn(const std::string& header, const std::string& scenarioName = "call_in.xml") {
        registerLine();
        return callIn(header, scenarioName);
    }

    // Answers the call ringing in; whether it was confirmed and its sound
    // reached the device.
    bool answerAndHear() {
        call_ = static_cast<pjsua_call_id>(last(kIncoming)["CallID"].toInt64());
        return sip_answer(&call_) == PJ_SUCCESS && reaches(call_, kConfirmed) &&
               runUntil([] { return audio_device::stats().running; });
    }

    RtpSink rtp_;
};

}  // namespace pv::test
