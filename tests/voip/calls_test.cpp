// Calls placed and received against SIPp as the call manager, through the relay.
#include <pjmedia/errno.h>
#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <optional>
#include <regex>
#include <utility>

#include "peers/sip_relay/loopback_udp.h"
#include "platform/audio/system_sound.h"
#include "core/paths.h"
#include "core/run_loop.h"
#include "calls_fixture.h"
#include "end_line.h"
#include "voip/audio_device.h"
#include "voip/loss_feedback_transport.h"
#include "voip/sip_ring.h"

namespace pv::test {
namespace {

TEST_F(Calls, PlacesACallWithRingBackAndRfc2833Digits) {
    auto sipp = registerWith("call_out.xml", 2);
    audio_device::resetStats();
    // The answer reaches the phone only once the test has heard the ring-back.
    relay_.holdFromManager("SIP/2.0 200 ");
    ASSERT_EQ(sip_dial(acc_, "2002", "sina:12345", &call_), PJ_SUCCESS);
    ASSERT_NE(call_, PJSUA_INVALID_ID);

    // While it rings the ring-back tone reaches the speaker.
    ASSERT_TRUE(reaches(call_, kEarly)) << sipp->diagnostics();
    const Dictionary early = last(kEarly);
    EXPECT_EQ(early["MsgLineStatusCode"].toInt64(), 180);
    EXPECT_EQ(early["Role"].toInt64(), 0);
    EXPECT_EQ(early["AccountMeta"].string(), "sina:12345");
    EXPECT_EQ(early["AccountID"].toInt64(), acc_);
    EXPECT_TRUE(runUntil([] { return audio_device::stats().loudFrames > 5; }));
    relay_.releaseHeld();

    ASSERT_TRUE(reaches(call_, kConfirmed)) << sipp->diagnostics();
    EXPECT_EQ(config()->ringback_on, 0);
    EXPECT_EQ(config()->ringback_cnt, 0);
    const Dictionary confirmed = last(kConfirmed);
    EXPECT_EQ(confirmed["LastStatus"].toInt64(), 200);
    EXPECT_EQ(confirmed["AccountMeta"].string(), "sina:12345");
    EXPECT_NE(confirmed["RemoteContact"].string().find("sip:cm@127.0.0.1"), std::string::npos);

    // The offer: the number at the call manager, the meta, the codecs in their order.
    ASSERT_EQ(invites().size(), 1u);
    const std::string invite = invites().front();
    EXPECT_EQ(invite.rfind("INVITE sip:2002@127.0.0.1:" + std::to_string(relay_.phoneSidePort()) + " SIP/2.0\r\n", 0), 0u);
    EXPECT_NE(invite.find("\r\nMessage-Data: sina:12345\r\n"), std::string::npos) << invite;
    EXPECT_NE(invite.find("m=audio "), std::string::npos);
    const auto mline = invite.substr(invite.find("m=audio "), invite.find("\r\n", invite.find("m=audio ")) - invite.find("m=audio "));
    // SABLE first and our G.729 after G.711 A-law, each under the dynamic
    // payload type the stack gives it; no standard G729 on 18.
    EXPECT_NE(mline.find(" RTP/AVP 96 8 97 3 0 "), std::string::npos) << mline;
    EXPECT_NE(invite.find("a=rtpmap:96 SABLE/8000"), std::string::npos) << invite;
    EXPECT_NE(invite.find("a=rtpmap:97 PV-G729A/8000"), std::string::npos) << invite;
    EXPECT_EQ(invite.find(" G729/"), std::string::npos) << invite;

    // Digits go as RFC 2833 events; no tone generator is made.
    pj_str_t digits = pj_str(const_cast<char*>("12"));
    ASSERT_EQ(sip_call_play_digits(call_, &digits), PJ_SUCCESS);
    EXPECT_EQ(pjsua_call_get_user_data(call_), nullptr);
    std::vector<int> events;
    ASSERT_TRUE(runUntil([&] {
        rtp_.drain();
        events.clear();
        for (const auto& p : rtp_.packets())
            if (p.payloadType == 101 && !p.payload.empty() &&
                (events.empty() || events.back() != p.payload[0]))
                events.push_back(p.payload[0]);
        return events.size() >= 2;
    }, std::chrono::seconds(10)));
    EXPECT_EQ(events, (std::vector<int>{1, 2}));

    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    EXPECT_EQ(call_, PJSUA_INVALID_ID);
    const pjsua_call_id id = static_cast<pjsua_call_id>(confirmed["CallID"].toInt64());
    ASSERT_TRUE(reaches(id, kDisconnected));
    expectPassed(*sipp);

    const auto states = statesOf(id);
    EXPECT_EQ(states.front(), kCalling);
    EXPECT_EQ(std::count(states.begin(), states.end(), kDisconnected), 1);
    EXPECT_EQ(std::count(states.begin(), states.end(), 0), 0) << "the null state is not posted";
    EXPECT_EQ(sip_hangup(&call_), PJ_SUCCESS) << "hanging up no call does nothing";
}

TEST_F(Calls, PlaysDigitsInBandWhenTheRemoteSideHasNoTelephoneEvent) {
    auto sipp = registerWith("call_out_no_telephone_event.xml", 2);
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:7", &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kConfirmed)) << sipp->diagnostics();

    // The remote side is silent until the tones start.
    runUntil([&] { rtp_.drain(); return rtp_.packets().size() > 10; }, std::chrono::seconds(2));
    const std::size_t before = rtp_.packets().size();
    pj_str_t digits = pj_str(const_cast<char*>("5"));
    ASSERT_EQ(sip_call_play_digits(call_, &digits), PJ_SUCCESS);
    EXPECT_NE(pjsua_call_get_user_data(call_), nullptr) << "an in-band generator hangs on the call";
    EXPECT_TRUE(runUntil([&] {
        rtp_.drain();
        for (std::size_t i = before; i < rtp_.packets().size(); ++i)
            if (rtp_.packets()[i].payloadType == 0 && ulawPeak(rtp_.packets()[i].payload) > 4000) return true;
        return false;
    }, std::chrono::seconds(10)));
    for (const auto& p : rtp_.packets()) EXPECT_NE(p.payloadType, 101);

    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(waitForCallState(kDisconnected));
    expectPassed(*sipp);
}

TEST_F(Calls, SendsDigitsAsSipInfo) {
    auto sipp = registerWith("call_out_info.xml", 2);
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:7", &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kConfirmed)) << sipp->diagnostics();
    pj_str_t digits = pj_str(const_cast<char*>("12"));
    ASSERT_EQ(sip_call_play_info_digits(call_, &digits), PJ_SUCCESS);
    ASSERT_EQ(sip_call_play_info_digit(call_, '3'), PJ_SUCCESS);
    ASSERT_TRUE(relay_.waitFor([](const SipRelay& r) {
        int n = 0;
        for (const auto& d : r.fromPhone()) n += d.message.rfind("INFO ", 0) == 0;
        return n == 3;
    }, std::chrono::seconds(10)));
    int i = 0;
    for (const auto& info : phoneMessages("INFO ")) {
        EXPECT_NE(info.find("\r\nContent-Type: application/dtmf-relay\r\n"), std::string::npos);
        const std::string body = std::string("Signal=") + static_cast<char>('1' + i++) + "\r\nDuration=160";
        EXPECT_EQ(info.substr(info.size() - body.size()), body);
    }
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(waitForCallState(kDisconnected));
    expectPassed(*sipp);
}

TEST_F(Calls, CarriesTheAccountMetaAndEndsOnTheNoLineAnswer410) {
    auto sipp = registerWith("call_out_410.xml", 5, false);
    const std::string relayHost = "127.0.0.1:" + std::to_string(relay_.phoneSidePort());
    const std::string meta32(32, 'm');
    struct Case {
        const char* uri;  // dial by URI when set, else by number
        const char* meta;
        const char* header;  // expected Message-Data value; null for none
    };
    const std::string uri = "sip:3003@" + relayHost;
    const Case cases[] = {
        {nullptr, "sina:12345", "sina:12345"},
        {uri.c_str(), "a b", "a%20b"},
        {nullptr, meta32.c_str(), meta32.c_str()},
        {uri.c_str(), nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meta ? c.meta : "(no meta)");
        const std::size_t sent = invites().size();
        const std::size_t seen = callStates().size();
        pjsua_call_id id = PJSUA_INVALID_ID;
        ASSERT_EQ(c.uri ? sip_dial_with_uri(acc_, c.uri, c.meta, &id) : sip_dial(acc_, "2002", c.meta, &id), PJ_SUCCESS);
        ASSERT_TRUE(reaches(id, kDisconnected, seen)) << sipp->diagnostics();
        // The stack frees the call's slot just after reporting its end.
        ASSERT_TRUE(runUntil([] {
            pjsua_call_id ids[PJSUA_MAX_CALLS];
            unsigned count = PJ_ARRAY_SIZE(ids);
            return pjsua_enum_calls(ids, &count) == PJ_SUCCESS && count == 0;  // under the stack's lock
        }));
        Dictionary ended;
        for (std::size_t i = seen; i < callStates().size(); ++i) {
            const auto& d = callStates()[i];
            if (d["CallID"].toInt64() == id && d["State"].toInt64() == kDisconnected) ended = d;
        }
        EXPECT_EQ(ended["MsgLineStatusCode"].toInt64(), 410);
        EXPECT_EQ(ended["LastStatus"].toInt64(), 410);
        EXPECT_EQ(ended["AccountMeta"].string(), c.meta ? c.meta : "");
        ASSERT_EQ(invites().size(), sent + 1);
        const std::string invite = invites().back();
        if (c.header) {
            EXPECT_NE(invite.find(std::string("\r\nMessage-Data: ") + c.header + "\r\n"), std::string::npos) << invite;
        } else {
            EXPECT_EQ(invite.find("Message-Data"), std::string::npos) << invite;
        }
    }
    expectPassed(*sipp);

    // Refused before anything is sent: a meta of 33 bytes, a bad URI, a bad account.
    const std::size_t sent = invites().size();
    pjsua_call_id id = PJSUA_INVALID_ID;
    EXPECT_EQ(sip_dial(acc_, "2002", std::string(33, 'm').c_str(), &id), PJ_EINVAL);
    EXPECT_EQ(sip_dial_with_uri(acc_, "sip:bad uri@x", "addr:1", &id), PJSIP_EINVALIDURI);
    EXPECT_EQ(sip_dial(acc_ + 5, "2002", "addr:1", &id), PJ_EINVALIDOP);
    EXPECT_EQ(sip_dial(PJSUA_INVALID_ID, "2002", "addr:1", &id), PJ_EINVALIDOP);
    EXPECT_EQ(id, PJSUA_INVALID_ID);
    runUntil([] { return false; }, std::chrono::milliseconds(100));
    EXPECT_EQ(invites().size(), sent);
}

TEST_F(Calls, NoLineAnswer189LeavesTheHangUpToTheApplication) {
    auto sipp = registerWith("call_out_189.xml", 2, false);
    audio_device::resetStats();
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:1", &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kEarly)) << sipp->diagnostics();
    EXPECT_EQ(last(kEarly)["MsgLineStatusCode"].toInt64(), 189);
    EXPECT_EQ(config()->ringback_cnt, 0) << "only a 180 rings back";

    // One call at a time.
    pjsua_call_id second = PJSUA_INVALID_ID;
    EXPECT_EQ(sip_dial(acc_, "2003", "addr:1", &second), PJ_ETOOMANY);

    const pjsua_call_id id = call_;
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(id, kDisconnected));
    EXPECT_EQ(last(kDisconnected)["LastStatus"].toInt64(), 487);
    expectPassed(*sipp);
    EXPECT_EQ(audio_device::stats().loudFrames, 0u);
}

// The stack keeps a cancelled call until its INVITE gets a last answer, and
// a callee whose program died never sends one: the call manager, and the
// phone with it, wait half a minute. A call the user has ended must not hold
// up the next one, while one live call at a time stays the rule.
TEST_F(Calls, ACallCancelledWhileItsCalleeIsGoneLeavesTheNextDialFree) {
    auto manager = registerWith("call_out_callee_gone.xml", 3, false);

    ASSERT_EQ(sip_dial(acc_, "2002", "addr:1", &call_), PJ_SUCCESS);
    const pjsua_call_id first = call_;
    ASSERT_TRUE(reaches(first, kEarly)) << manager->diagnostics();
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(first, kDisconnected));

    // Dialled again at once: it goes out.
    std::size_t seen = callStates().size();
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:2", &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kEarly, seen)) << manager->diagnostics();
    EXPECT_EQ(invites().size(), 2u);

    // While it rings, neither another dial nor a call coming in.
    pjsua_call_id third = PJSUA_INVALID_ID;
    EXPECT_EQ(sip_dial(acc_, "2003", "addr:3", &third), PJ_ETOOMANY);
    EXPECT_EQ(third, PJSUA_INVALID_ID);
    seen = callStates().size();
    auto caller = startCaller("call_in_busy.xml", {{"caller", "9009"},
                                                   {"callee", "1001"},
                                                   {"rtp_port", std::to_string(rtp_.port())}});
    expectPassed(*caller);
    relay_.setManagerPort(manager->port());
    EXPECT_EQ(callStates().size(), seen) << "the refused call is nobody's business";
    EXPECT_TRUE(phoneMessages("SIP/2.0 180").empty());
    EXPECT_EQ(invites().size(), 2u);

    // The live call still carries its own account meta to its end.
    const pjsua_call_id second = call_;
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(second, kDisconnected, seen));
    EXPECT_EQ(last(kDisconnected)["AccountMeta"].string(), "addr:2");
    expectPassed(*manager);
}

// The user hangs up and dials again, over and over, at a callee that has
// gone: each call ended so waits half a minute for its INVITE's last answer
// and keeps its place in the stack's table meanwhile. Every dial goes out.
TEST_F(Calls, EveryDialOfAQuickSeriesAtACalleeThatNeverAnswersGoesOut) {
    constexpr int kDials = 10;
    auto manager = registerWith("call_out_callee_gone.xml", kDials + 1, false);
    for (int dial = 1; dial <= kDials; ++dial) {
        SCOPED_TRACE(dial);
        const std::size_t seen = callStates().size();
        ASSERT_EQ(sip_dial(acc_, "2002", "addr:1", &call_), PJ_SUCCESS);
        ASSERT_TRUE(reaches(call_, kEarly, seen)) << manager->diagnostics();
        const pjsua_call_id ended = call_;
        ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
        ASSERT_TRUE(reaches(ended, kDisconnected, seen));
        ASSERT_TRUE(relay_.waitFor(
            [&](const SipRelay&) { return phoneMessages("CANCEL ").size() >= static_cast<std::size_t>(dial); },
            std::chrono::seconds(10)));
    }
    expectPassed(*manager);
}

TEST_F(Calls, A180WithSdpStartsNoRingBack) {
    auto sipp = registerWith("call_out_early_media.xml", 2);
    audio_device::resetStats();
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:1", &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kConfirmed)) << sipp->diagnostics();
    EXPECT_EQ(last(kEarly)["MsgLineStatusCode"].toInt64(), 180);
    EXPECT_EQ(audio_device::stats().loudFrames, 0u);
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(waitForCallState(kDisconnected));
    expectPassed(*sipp);
}

// An ended call's dialog lingers for up to half a minute while its last
// transactions end, and still points at the call slot it had; the stack
// hands out its slots in turn and comes round to that one after a full
// round of calls. What the dialog hears late, such as the answer to the
// codec update the phone sent just before the call ended, is not the
// business of the call that holds the slot by then: taken for it, the stack
// dropped that call's media as it was being set up (answering it 599 as
// soon as it had rung) or, a moment later, stopped on its own assertion
// when the call was answered.
class LateAnswers : public Calls {
protected:
    // An outgoing call answered and hung up while the answer to its codec
    // update is held on the way; its slot, once the stack has let it go.
    pjsua_call_id endACallWhoseUpdateIsAnsweredLate() {
        // As the program runs: ICE, whose media set-up finishes after the
        // call has been reported, and silence sent frame by frame; the
        // stack's log tells when the late answer is in.
        setSetting("enableICE", true);
        setSetting("disableVad", true);
        setSetting("boundAddr", "");
        setSetting("logLevel", 5);
        relay_.holdFromManager("SIP/2.0 200 Updated");
        auto manager = registerWith("call_out_update_ended.xml", 2);
        pjsua_call_id id = PJSUA_INVALID_ID;
        EXPECT_EQ(sip_dial(acc_, "8001002", nullptr, &id), PJ_SUCCESS);
        EXPECT_TRUE(reaches(id, kConfirmed)) << manager->diagnostics();
        EXPECT_TRUE(runUntil([&] { return relay_.holding(); })) << manager->diagnostics();
        const pjsua_call_id ended = id;
        EXPECT_EQ(sip_hangup(&id), PJ_SUCCESS);
        EXPECT_TRUE(runUntil([&] { return callsInSlots() == 0; })) << manager->diagnostics();
        expectPassed(*manager);
        return ended;
    }

    // Calls that end at once, one after another, until the stack's next
    // call takes the slot again: dialled ones the call manager refuses, or
    // incoming ones the user declines.
    void comeRoundTo(pjsua_call_id slot, bool incoming) {
        const int slots = static_cast<int>(pjsua_call_get_max_count());
        const int round = slots - 1;
        auto peer = incoming ? startCaller("call_in_declined.xml",
                                           {{"caller", "9009"}, {"callee", "1001"}, {"rtp_port", std::to_string(rtp_.port())}},
                                           round)
                             : startManager("call_out_410.xml", round);
        for (int i = 1; i <= round; ++i) {
            const std::size_t seen = callStates().size();
            pjsua_call_id id = PJSUA_INVALID_ID;
            if (incoming) {
                ASSERT_TRUE(runUntil([&] { return !statesSince(kIncoming, seen).empty(); })) << peer->diagnostics();
                id = statesSince(kIncoming, seen).front();
            } else {
                ASSERT_EQ(sip_dial(acc_, "2002", nullptr, &id), PJ_SUCCESS);
            }
            ASSERT_EQ(id, (slot + i) % slots);
            const pjsua_call_id taken = id;
            if (incoming) {
                ASSERT_EQ(sip_hangup(&id), PJ_SUCCESS);
            }
            ASSERT_TRUE(reaches(taken, kDisconnected, seen)) << peer->diagnostics();
        }
        expectPassed(*peer);
    }

    // The ids of the calls reported in this state from index `from` on.
    std::vector<pjsua_call_id> statesSince(int state, std::size_t from) const {
        std::vector<pjsua_call_id> out;
        for (std::size_t i = from; i < callStates().size(); ++i)
            if (callStates()[i]["State"].toInt64() == state)
                out.push_back(static_cast<pjsua_call_id>(callStates()[i]["CallID"].toInt64()));
        return out;
    }

    // Calls in the stack's slots, read under its lock.
    static unsigned callsInSlots() {
        pjsua_call_id ids[PJSUA_MAX_CALLS];
        unsigned count = PJSUA_MAX_CALLS;
        return pjsua_enum_calls(ids, &count) == PJ_SUCCESS ? count : 1u;
    }

    // Once the stack has taken the late answer in.
    bool lateAnswerTaken() {
        return runUntil([] {
            std::ifstream in(Paths::documents() / "log.txt");
            const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            return log.find("Response msg 200/UPDATE") != std::string::npos;
        });
    }
};

TEST_F(LateAnswers, ALateAnswerInAnEndedCallLeavesTheNextCallAlone) {
    const pjsua_call_id slot = endACallWhoseUpdateIsAnsweredLate();
    ASSERT_FALSE(HasFailure());
    comeRoundTo(slot, true);
    ASSERT_FALSE(HasFailure());

    // The next call takes the slot; the late answer reaches the phone as the
    // phone takes the call in (just after its 100 Trying).
    const std::size_t before = callStates().size();
    const std::size_t tryingBefore = phoneMessages("SIP/2.0 100").size();
    auto caller = startCaller("call_in.xml", {{"caller", "9009"},
                                              {"callee", "1001"},
                                              {"meta_header", "Message-Data"},
                                              {"meta", "addr%3a42"},
                                              {"rtp_port", std::to_string(rtp_.port())}});
    ASSERT_TRUE(relay_.waitFor([&](const SipRelay& r) {
        std::size_t trying = 0;
        for (const auto& d : r.fromPhone())
            if (d.message.rfind("SIP/2.0 100", 0) == 0) ++trying;
        return trying > tryingBefore;
    }, std::chrono::seconds(10))) << caller->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(lateAnswerTaken());

    // The call rings on (its own 180 reported), and is answered and talks.
    ASSERT_TRUE(runUntil([&] {
        const auto s = statesOf(slot, before);
        return std::find(s.begin(), s.end(), kEarly) != s.end() ||
               std::find(s.begin(), s.end(), kDisconnected) != s.end();
    })) << caller->diagnostics();
    ASSERT_EQ(statesSince(kIncoming, before), std::vector<pjsua_call_id>{slot});
    const auto rang = statesOf(slot, before);
    ASSERT_TRUE(std::find(rang.begin(), rang.end(), kDisconnected) == rang.end())
        << "the call ended as it rang\n" << caller->diagnostics();
    EXPECT_TRUE(phoneMessages("SIP/2.0 599").empty());
    call_ = slot;
    ASSERT_EQ(sip_answer(&call_), PJ_SUCCESS);
    EXPECT_TRUE(reaches(slot, kConfirmed, before)) << caller->diagnostics();
    ASSERT_TRUE(reaches(slot, kDisconnected, before)) << caller->diagnostics();  // the caller's BYE
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

TEST_F(LateAnswers, ALateAnswerInAnEndedCallLeavesTheNextDialAlone) {
    const pjsua_call_id slot = endACallWhoseUpdateIsAnsweredLate();
    ASSERT_FALSE(HasFailure());
    comeRoundTo(slot, false);
    ASSERT_FALSE(HasFailure());

    // The next call takes the slot; the late answer reaches the phone as
    // the call goes out (its media set up, its INVITE sent).
    auto manager = startManager("call_out.xml", 1, {{"relay_port", std::to_string(relay_.phoneSidePort())},
                                                    {"rtp_port", std::to_string(rtp_.port())}});
    const std::size_t before = callStates().size();
    const std::size_t invitesBefore = invites().size();
    ASSERT_EQ(sip_dial(acc_, "2002", "addr:7", &call_), PJ_SUCCESS);
    ASSERT_EQ(call_, slot);
    ASSERT_TRUE(runUntil([&] { return invites().size() > invitesBefore; })) << manager->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(lateAnswerTaken());

    // It rings, is answered and talks.
    ASSERT_TRUE(reaches(slot, kConfirmed, before)) << manager->diagnostics();
    EXPECT_TRUE(phoneMessages("SIP/2.0 599").empty());
    EXPECT_TRUE(runUntil([] { return audio_device::stats().running; }));
    rtp_.drain();
    const std::size_t heard = rtp_.packets().size();
    EXPECT_TRUE(runUntil([&] {
        rtp_.drain();
        return rtp_.packets().size() > heard;
    })) << "the call's media reach the call manager";
    const auto states = statesOf(slot, before);
    EXPECT_TRUE(std::find(states.begin(), states.end(), kDisconnected) == states.end()) << manager->diagnostics();
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    expectPassed(*manager);
}

// The sound device runs while a call needs it and stops when the last call
// ends, whichever side ends it: far sooner than the 32 s a BYE without an
// answer takes to give up.
TEST_F(Calls, TheSoundDeviceStopsWhenTheCallerHangsUp) {
    // The caller's BYE waits until the test has heard the device run.
    relay_.holdFromManager("BYE ");
    auto caller = ringIn("Message-Data");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    relay_.releaseHeld();
    ASSERT_TRUE(reaches(call_, kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    EXPECT_TRUE(runUntil([] { return !audio_device::stats().running; }));
    call_ = PJSUA_INVALID_ID;
}

TEST_F(Calls, TheSoundDeviceStopsWhenTheAnswerToOurByeIsLost) {
    relay_.setMessageFilter([](const std::string& m, bool fromPhone) {
        const bool byeAnswer = !fromPhone && m.rfind("SIP/2.0 ", 0) == 0 && m.find(" BYE\r\n") != std::string::npos;
        return byeAnswer ? std::string() : m;
    });
    auto caller = ringIn("Message-Data", "call_in_ended_here.xml");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    const pjsua_call_id id = call_;
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(id, kDisconnected));
    EXPECT_TRUE(runUntil([] { return !audio_device::stats().running; }));
    expectPassed(*caller);
}

// While the stack holds a call, the bridge's frames wait (one of them) for
// the next tick instead of going to the stream: the call's end line counts
// what went late and what never went.
TEST_F(Calls, TheEndLineCountsTheFramesTheStacksHoldKeptFromThePeer) {
    setSetting("logLevel", 1);
    setSetting("disableVad", true);  // a packet every frame
    relay_.holdFromManager("BYE ");
    auto caller = ringIn("Message-Data");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    const pjsua_call_id id = call_;
    {
        // The stack at work on the call, for several ticks of the bridge.
        pjsua_call* call = nullptr;
        pjsip_dialog* dlg = nullptr;
        ASSERT_EQ(acquire_call("test", id, &call, &dlg), PJ_SUCCESS);
        const std::uint64_t until = audio_device::stats().framesPlayed + 4;
        const bool ticked = runUntil([&] { return audio_device::stats().framesPlayed >= until; });
        pjsip_dlg_dec_lock(dlg);
        ASSERT_TRUE(ticked);
    }
    const std::uint64_t until = audio_device::stats().framesPlayed + 2;
    ASSERT_TRUE(runUntil([&] { return audio_device::stats().framesPlayed >= until; }));
    relay_.releaseHeld();  // the caller hangs up
    ASSERT_TRUE(reaches(id, kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
    const auto frames = endLineFrames(Paths::documents() / "log.txt", id);
    ASSERT_TRUE(frames.has_value());
    EXPECT_GE(frames->first, 1u);   // the one that waited
    EXPECT_GE(frames->second, 2u);  // those put while it waited
}

// An RTCP sender report with a CNAME, from a sender of this SSRC.
std::vector<std::uint8_t> rtcpReport(std::uint32_t ssrc, const std::string& cname) {
    std::vector<std::uint8_t> p = {0x80, 200, 0, 6};  // SR, no report blocks: 7 words
    auto word = [&p](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) p.push_back(static_cast<std::uint8_t>(v >> (24 - 8 * i)));
    };
    word(ssrc);
    for (int i = 0; i < 5; ++i) word(0);  // NTP time, RTP time, counts
    const std::size_t sdes = p.size();
    p.insert(p.end(), {0x81, 202, 0, 0});
    word(ssrc);
    p.push_back(1);  // CNAME
    p.push_back(static_cast<std::uint8_t>(cname.size()));
    p.insert(p.end(), cname.begin(), cname.end());
    p.push_back(0);  // end of items, then padding to a whole word
    while (p.size() % 4) p.push_back(0);
    p[sdes + 3] = static_cast<std::uint8_t>((p.size() - sdes) / 4 - 1);
    return p;
}

// The audio port of the SDP in a SIP message; 0 when it has none.
std::uint16_t audioPort(const std::string& message) {
    const auto at = message.find("\r\nm=audio ");
    return at == std::string::npos ? 0 : static_cast<std::uint16_t>(std::stoul(message.substr(at + 10)));
}

// Media reach a call only from the address and ports its SDP named: another
// sender's RTP and RTCP neither enter the stream nor draw the phone's own
// media away, while the negotiated peer's still come in.
TEST_F(Calls, MediaFromAnotherAddressNeverEnterTheCall) {
    // As the program runs: silence is sent frame by frame. With silence
    // suppressed the phone would send one frame in five seconds once its
    // first 600 ms had passed, which a loaded machine spends before the
    // test looks.
    setSetting("disableVad", true);
    relay_.holdFromManager("BYE ");
    auto caller = ringIn("Message-Data");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(answerAndHear()) << caller->diagnostics();
    const auto answers = phoneMessages("SIP/2.0 200 ");
    ASSERT_FALSE(answers.empty());
    const std::uint16_t phoneRtp = audioPort(answers.back());
    ASSERT_NE(phoneRtp, 0);
    loss_feedback::resetStats();

    // Loud speech, and more reports than the stack needs to send its own
    // there, from a port the call never named.
    std::uint16_t strangerPort = 0;
    const int stranger = bindLoopbackUdp(strangerPort);
    for (std::uint16_t seq = 1; seq <= 12; ++seq) {
        const auto packet = ulawRtpPacket(seq, 0x0BADBAD0, 0x00);
        sendToLoopback(stranger, phoneRtp, packet.data(), packet.size());
        const auto report = rtcpReport(0x0BADBAD0, "stranger");
        sendToLoopback(stranger, phoneRtp + 1, report.data(), report.size());
    }
    // Counted as the stream is handed them (the stream's own statistics are
    // not readable while the call runs).
    EXPECT_TRUE(runUntil([] { return loss_feedback::stats().foreignMedia >= 24; }));
    EXPECT_EQ(loss_feedback::stats().packetsCounted, 0u);

    // The peer's own media still come in, and the phone still sends to it.
    for (std::uint16_t seq = 1; seq <= 3; ++seq) rtp_.sendTo(phoneRtp, ulawRtpPacket(seq, 0x600D600D, 0xFF));
    EXPECT_TRUE(runUntil([] { return loss_feedback::stats().packetsCounted == 3; }));
    rtp_.drain();
    const std::size_t heard = rtp_.packets().size();
    EXPECT_TRUE(runUntil([&] {
        rtp_.drain();
        return rtp_.packets().size() > heard + 5;
    }));
    // Its next report (one every five seconds or so) goes to the peer too.
    const std::size_t reports = rtp_.rtcpReceived();
    EXPECT_TRUE(runUntil([&] { return rtp_.rtcpReceived() > reports; }, std::chrono::seconds(20)));
    ::close(stranger);

    relay_.releaseHeld();
    ASSERT_TRUE(reaches(call_, kDisconnected)) << caller->diagnostics();
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

// The main loop on its virtual clock: the ring timer's 2 s never pass, so a
// ring heard proves the first one comes at once, however slow the machine.
class IncomingCalls : public Calls, public ::testing::WithParamInterface<std::pair<const char*, const char*>> {
protected:
    void SetUp() override {
        Calls::SetUp();
        RunLoop::main().useVirtualClock(true);
    }
    void TearDown() override {
        Calls::TearDown();
        RunLoop::main().useVirtualClock(false);
    }
};

TEST_P(IncomingCalls, RingsAnswersAndEnds) {
    const auto [header, expectedMeta] = GetParam();
    auto caller = ringIn(header);
    ASSERT_FALSE(HasFailure());
    const Dictionary incoming = last(kIncoming);
    EXPECT_EQ(incoming["Role"].toInt64(), 1);
    EXPECT_EQ(incoming["MsgLineStatusCode"].toInt64(), 180);
    EXPECT_EQ(incoming["AccountMeta"].string(), expectedMeta);
    EXPECT_NE(incoming["RemoteInfo"].string().find("sip:9009@127.0.0.1"), std::string::npos);

    // It rings at once, on the main loop, and the caller hears 180.
    ASSERT_TRUE(runUntil([] { return !playedSystemSounds().empty(); }));
    EXPECT_EQ(playedSystemSounds().front(), "phone2.caf");
    EXPECT_TRUE(config()->ring_timer);
    EXPECT_TRUE(relay_.waitFor([](const SipRelay& r) {
        for (const auto& d : r.fromPhone())
            if (d.message.rfind("SIP/2.0 180 ", 0) == 0) return true;
        return false;
    }, std::chrono::seconds(8)));

    call_ = static_cast<pjsua_call_id>(incoming["CallID"].toInt64());
    ASSERT_EQ(sip_answer(&call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kConfirmed)) << caller->diagnostics();
    EXPECT_TRUE(runUntil([&] { return !config()->ring_timer; })) << "answering stops the ring";
    EXPECT_EQ(config()->ring_on, 0);

    // The caller hangs up.
    ASSERT_TRUE(reaches(call_, kDisconnected));
    expectPassed(*caller);
    call_ = PJSUA_INVALID_ID;
}

// The stack ends while the phone rings: the ring stops for good, and asks
// the stack's threads queued for that stack reach nothing when they arrive.
TEST_F(Calls, EndingTheStackWhileItRingsStopsTheRing) {
    auto caller = ringIn("Message-Data");
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(runUntil([] { return !playedSystemSounds().empty(); }));
    const std::shared_ptr<Timer> ring = config()->ring_timer;
    ASSERT_TRUE(ring && ring->isValid());

    // A ring asked for by the stack, still on its way when the stack ends.
    sip_ring_post(&sip_ring_start);
    ASSERT_EQ(sip_cleanup(config()), PJ_SUCCESS);
    acc_ = PJSUA_INVALID_ID;
    EXPECT_FALSE(ring->isValid());
    RunLoop::main().poll();
    EXPECT_FALSE(config()->ring_timer);
    EXPECT_EQ(config()->ring_cnt, 0);
    EXPECT_EQ(config()->ringback_port, nullptr);

    // A new stack starts with a quiet ring state and its own ring-back tone.
    startStack();
    EXPECT_EQ(config()->ring_cnt, 0);
    EXPECT_FALSE(config()->ring_timer);
    EXPECT_NE(config()->ringback_slot, PJSUA_INVALID_ID);
    sip_ring_post(&sip_ring_start);
    EXPECT_TRUE(runUntil([&] { return config()->ring_timer != nullptr; }));
}

INSTANTIATE_TEST_SUITE_P(AppData, IncomingCalls,
                         ::testing::Values(std::make_pair("Message-Data", "addr:42"), std::make_pair("X-Other", "")),
                         [](const auto& info) { return std::string(info.param.second).empty() ? "Absent" : "Present"; });

}  // namespace
}  // namespace pv::test
