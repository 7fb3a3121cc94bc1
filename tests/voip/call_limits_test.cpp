// What a call takes of the stack and what the stack has room for: audio
// only, addresses no longer than the stack prints, sockets that come back
// only a while after a call, and the dialogs of ended calls, left alone by
// a dial.
#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "calls_fixture.h"
#include "core/paths.h"
#include "core/run_loop.h"
#include "end_line.h"
#include "voip/call_media_room.h"

namespace pv::test {
namespace {

// Whether the SDP of a SIP message has a text stream that is not refused
// (port 0 refuses it).
bool offersText(const std::string& message) {
    return std::regex_search(message, std::regex("\r\nm=text [1-9]"));
}

TEST_F(Calls, TheInviteOffersAudioOnly) {
    auto manager = registerWith("call_out.xml", 2);
    ASSERT_EQ(sip_dial(acc_, "8001002", nullptr, &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kConfirmed)) << manager->diagnostics();
    ASSERT_EQ(invites().size(), 1u);
    EXPECT_NE(invites().front().find("\r\nm=audio "), std::string::npos);
    EXPECT_EQ(invites().front().find("\r\nm=text "), std::string::npos) << invites().front();
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    expectPassed(*manager);
}

// A caller offers text, and offers it again in three re-INVITEs while the
// call talks: the phone answers audio only each time. So nothing of the
// stack holds the call up as it talks, and the call's end line counts no
// frame of the phone's sound kept from the caller (one may still be waiting
// as the call ends). A text stream the stack stopped at each new offer kept
// the call's lock, and the phone's sound, for up to 300 ms.
TEST_F(Calls, OffersOfTextAreAnsweredWithAudioOnlyAndHoldNothingBack) {
    setSetting("logLevel", 1);
    setSetting("disableVad", true);  // a frame every 20 ms
    registerLine();
    auto caller = callIn("Message-Data", "call_in_offering_text.xml", {{"text_port", "4382"}});
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    const pjsua_call_id id = call_;
    ASSERT_TRUE(reaches(id, kDisconnected)) << caller->diagnostics();  // the caller's BYE
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;

    std::set<std::string> answered;  // by CSeq: an answer sent again counts once
    for (const std::string& answer : phoneMessages("SIP/2.0 200 ")) {
        const auto cseq = answer.find("\r\nCSeq: ");
        if (answer.find("\r\nm=audio ") == std::string::npos || cseq == std::string::npos) continue;
        answered.insert(answer.substr(cseq + 8, answer.find("\r\n", cseq + 8) - cseq - 8));
        EXPECT_FALSE(offersText(answer)) << answer;
    }
    EXPECT_EQ(answered.size(), 4u) << "the answer and the three re-INVITEs'";
    const auto frames = endLineFrames(Paths::documents() / "log.txt", id);
    ASSERT_TRUE(frames.has_value());
    EXPECT_LE(frames->second, 1u) << "frames of the phone never sent";
}

// The stack prints a call's address into buffers of 256 bytes: a longer
// one is refused before anything is sent or looked up, never cut (its cut
// end would name another host); one of 255 characters goes out whole.
TEST_F(Calls, AnAddressLongerThanTheStackPrintsIsRefusedNotCut) {
    auto manager = registerWith("call_out_callee_gone.xml", 2, false);
    const std::string domain = "@127.0.0.1:" + std::to_string(relay_.phoneSidePort());
    const std::string longest(255 - std::string("sip:").size() - domain.size(), '8');

    const std::size_t seen = callStates().size();
    ASSERT_EQ(sip_dial(acc_, longest.c_str(), nullptr, &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kEarly, seen)) << manager->diagnostics();
    ASSERT_EQ(invites().size(), 1u);
    EXPECT_EQ(invites().front().rfind("INVITE sip:" + longest + domain + " SIP/2.0\r\n", 0), 0u);
    const pjsua_call_id ended = call_;
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(ended, kDisconnected, seen));

    struct Case {
        std::string number;
        bool withDomain;
    };
    for (const Case& c : {Case{std::string(300, '1'), true}, Case{longest + "9", true},
                          Case{"1" + std::string(300, '1') + domain, false}}) {
        SCOPED_TRACE(c.number.size());
        const std::size_t before = callStates().size();
        pjsua_call_id id = PJSUA_INVALID_ID;
        const pj_status_t status = c.withDomain
                                       ? sip_dial(acc_, c.number.c_str(), nullptr, &id)
                                       : sip_dial_with_uri(acc_, ("sip:" + c.number).c_str(), nullptr, &id);
        EXPECT_EQ(status, PJSIP_EURITOOLONG);
        EXPECT_EQ(id, PJSUA_INVALID_ID);
        RunLoop::main().poll();
        EXPECT_EQ(callStates().size(), before);
    }
    EXPECT_EQ(invites().size(), 1u);
    expectPassed(*manager, std::chrono::seconds(60));
}

// Calls come in faster than the stack takes their sockets back, each
// offering as many audio streams as the stack reads: the phone rings for
// one and answers the others busy while its sockets tables have no room for
// their streams, without running out; once the sockets are back, a call
// rings and is answered as ever.
TEST_F(Calls, CallsComingInFasterThanTheirSocketsComeBackAreAnsweredBusy) {
    constexpr int kCalls = 24;
    registerLine();
    Sipp::Options o;
    o.scenario = scenario("call_in_many_streams.xml");
    o.remotePort = relay_.managerSidePort();
    o.calls = kCalls;
    o.extraArguments = {"-l", std::to_string(kCalls), "-r", "100"};
    o.variables = {{"caller", "9009"},
                   {"callee", "1001"},
                   {"relay_port", std::to_string(relay_.phoneSidePort())},
                   {"rtp_port", std::to_string(rtp_.port())}};
    Sipp flood(std::move(o));

    // The user declines each call that rings.
    std::set<pjsua_call_id> declined;
    std::optional<int> verdict;
    runUntil([&] {
        for (const auto& state : callStates()) {
            pjsua_call_id id = static_cast<pjsua_call_id>(state["CallID"].toInt64());
            if (state["State"].toInt64() == kIncoming && declined.insert(id).second) sip_hangup(&id);
        }
        return (verdict = flood.wait(std::chrono::milliseconds(0))).has_value();
    }, std::chrono::seconds(60));
    EXPECT_EQ(verdict, std::optional<int>(0)) << flood.diagnostics();
    EXPECT_GE(declined.size(), 1u);
    EXPECT_GE(phoneMessages("SIP/2.0 486").size(), 1u) << "some found the sockets tables full";
    EXPECT_EQ(pjsua_get_state(), PJSUA_STATE_RUNNING);

    EXPECT_TRUE(runUntil([] { return call_media_room::taken() == 0; }, std::chrono::seconds(10))) << call_media_room::taken();
    auto caller = callIn("Message-Data");
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    ASSERT_TRUE(reaches(call_, kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

// An ended call's dialog lingers while its CANCEL waits for an answer, and
// the stack's own threads work on it meanwhile. A dial neither waits for
// it nor changes it from outside the stack's paths: one that looked such a
// dialog up while another thread held it would lock it only once that
// thread let go, by when the dialog may have been destroyed, and then
// destroy it a second time.
TEST_F(Calls, ADialLeavesTheDialogOfAnEndedCallToTheThreadThatHoldsIt) {
    auto manager = registerWith("call_out_callee_gone.xml", 3, false);
    ASSERT_EQ(sip_dial(acc_, "2002", nullptr, &call_), PJ_SUCCESS);
    const pjsua_call_id first = call_;
    ASSERT_TRUE(reaches(first, kEarly)) << manager->diagnostics();
    pjsua_call* call = nullptr;
    pjsip_dialog* dlg = nullptr;
    ASSERT_EQ(acquire_call("test", first, &call, &dlg), PJ_SUCCESS);
    pjsip_dlg_inc_session(dlg, &pjsua_var.mod);  // kept for the test, past its call's end
    pjsip_dlg_dec_lock(dlg);
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(first, kDisconnected));

    // Another thread holds the ended call's dialog while the user dials again.
    std::mutex mutex;
    std::condition_variable changed;
    bool held = false, dialled = false, dialledFirst = false;
    std::thread holder([&] {
        pj_thread_desc desc{};
        pj_thread_t* self = nullptr;
        pj_thread_register("holder", desc, &self);
        pjsip_dlg_inc_lock(dlg);
        std::unique_lock lock(mutex);
        held = true;
        changed.notify_all();
        dialledFirst = changed.wait_for(lock, std::chrono::seconds(20), [&] { return dialled; });
        lock.unlock();
        pjsip_dlg_dec_lock(dlg);
    });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held; });
    }
    const std::size_t seen = callStates().size();
    const pj_status_t status = sip_dial(acc_, "2002", nullptr, &call_);
    {
        std::lock_guard lock(mutex);
        dialled = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_TRUE(dialledFirst) << "the dial waited for the ended call's dialog";
    ASSERT_EQ(status, PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kEarly, seen)) << manager->diagnostics();
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    pjsip_dlg_dec_session(dlg, &pjsua_var.mod);
    expectPassed(*manager, std::chrono::seconds(60));
}

}  // namespace
}  // namespace pv::test
