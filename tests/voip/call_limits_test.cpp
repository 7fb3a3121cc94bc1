// What a call takes of the stack and what the stack has room for: audio
// only, addresses the stack prints whole, sockets that come back only a
// while after a call, and the dialogs of ended calls, left alone by a dial.
#include <pjsua-lib/pjsua.h>
#include <pjsua-lib/pjsua_internal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <thread>
#include <vector>

#include "calls_fixture.h"
#include "core/crypto.h"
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

std::string md5Hex(const std::string& text) { return crypto::hex(crypto::md5(text)); }

// A request sent again with the Digest credentials a call manager asked for:
// its request-URI and the uri its credentials were computed over, when
// those credentials are the line's (the fixture's 1001 and "secret").
struct ChallengeAnswer {
    std::string target;
    std::string digestUri;
};
std::optional<ChallengeAnswer> challengeAnswer(const std::string& request) {
    static const std::regex line("^([A-Z]+) ([^ ]+) SIP/2\\.0\r\n");
    static const std::regex header("\r\nProxy-Authorization: Digest ([^\r]*)");
    std::smatch target, credentials;
    if (!std::regex_search(request, target, line) || !std::regex_search(request, credentials, header)) return std::nullopt;
    std::map<std::string, std::string> fields;
    static const std::regex field("([a-z]+)=\"?([^\",]*)\"?");
    const std::string text = credentials[1];
    for (std::sregex_iterator it(text.begin(), text.end(), field), end; it != end; ++it) fields[(*it)[1]] = (*it)[2];
    const std::string ha1 = md5Hex(fields["username"] + ":" + fields["realm"] + ":secret");
    const std::string ha2 = md5Hex(target[1].str() + ":" + fields["uri"]);
    if (fields["username"] != "1001" || fields["response"] != md5Hex(ha1 + ":" + fields["nonce"] + ":" + ha2))
        return std::nullopt;
    return ChallengeAnswer{target[2], fields["uri"]};
}

// The stack prints a call's address into buffers of 256 bytes (255 and the
// NUL): the request line of the INVITE sent again with the caller's
// credentials, and the digest uri of those credentials, among others. It
// prints a port only with ten bytes to spare, so at a call manager with a
// port the address must end within 245 bytes before ":port", and it writes
// a "#" as "%23". An address it cannot print whole wherever it does is
// refused before anything is sent (never cut: its cut end would name
// another host, and a cut digest uri ends the call when the call manager
// asks for credentials); one it can goes out whole, through the challenge.
TEST_F(Calls, AnAddressIsDialledOnlyWhenTheStackPrintsItWholeThroughTheChallenge) {
    const std::string domain = "@127.0.0.1:" + std::to_string(relay_.phoneSidePort());
    const std::size_t portDigits = std::to_string(relay_.phoneSidePort()).size();
    const std::size_t longest = 245 + 1 + portDigits;  // 251 with a port of five digits
    const auto number = [&](std::size_t addressLength, const std::string& tail = "") {
        return std::string(addressLength - std::string("sip:").size() - domain.size() - tail.size(), '8') + tail;
    };
    struct Case {
        std::string number;
        bool placed;
    };
    std::vector<Case> cases;
    for (std::size_t length = 250; length <= 256; ++length) cases.push_back({number(length), length <= longest});
    cases.push_back({number(longest - 2, "#"), true});  // prints as "%23": two bytes more
    cases.push_back({number(longest - 1, "#"), false});
    cases.push_back({std::string(300, '1'), false});
    const auto placedCount = std::count_if(cases.begin(), cases.end(), [](const Case& c) { return c.placed; });
    auto manager = registerWith("call_out_challenged.xml", 1 + static_cast<int>(placedCount), false);

    for (const Case& c : cases) {
        const std::string address = "sip:" + c.number + domain;
        SCOPED_TRACE(std::to_string(address.size()) + " characters: " + c.number);
        const std::size_t seen = callStates().size();
        const std::size_t invitesBefore = invites().size();
        pjsua_call_id id = PJSUA_INVALID_ID;
        const pj_status_t status = sip_dial(acc_, c.number.c_str(), nullptr, &id);
        if (!c.placed) {
            EXPECT_EQ(status, PJSIP_EURITOOLONG);
            EXPECT_EQ(id, PJSUA_INVALID_ID);
            RunLoop::main().poll();
            EXPECT_EQ(callStates().size(), seen);
            EXPECT_EQ(invites().size(), invitesBefore);
            continue;
        }
        ASSERT_EQ(status, PJ_SUCCESS);
        call_ = id;
        ASSERT_TRUE(reaches(id, kEarly, seen)) << manager->diagnostics();
        const auto sent = invites();
        ASSERT_EQ(sent.size(), invitesBefore + 2) << "the INVITE, and again with the credentials";
        const auto answer = challengeAnswer(sent.back());
        ASSERT_TRUE(answer.has_value()) << "no credentials of the line: " << sent.back();
        const std::string printed = std::regex_replace(address, std::regex("#"), "%23");
        EXPECT_EQ(answer->target, printed);
        EXPECT_EQ(answer->digestUri, printed);
        ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
        ASSERT_TRUE(reaches(id, kDisconnected, seen));
    }
    // A whole address given as it is takes the same check.
    EXPECT_EQ(sip_dial_with_uri(acc_, ("sip:" + number(longest + 1) + domain).c_str(), nullptr, &call_),
              PJSIP_EURITOOLONG);
    expectPassed(*manager, std::chrono::seconds(60));
}

// A dial asks for room for its call's media before the stack opens any:
// while the sockets tables' room is all taken (here by streams left open),
// a dial is refused as a full table of calls is, and sends nothing; once
// the streams have closed and their sockets are back, the next one goes out.
TEST_F(Calls, ADialFindingNoRoomForItsMediaIsRefusedBeforeAnythingIsSent) {
    auto manager = registerWith("call_out_callee_gone.xml", 2, false);
    pj_pool_t* pool = pjsua_pool_create("streams", 512, 512);
    ASSERT_NE(pool, nullptr);
    // Each holds its room until its group lock goes, as the stack's own do.
    std::vector<pjmedia_transport> streams(PV_MAX_MEDIA_STREAMS);
    for (pjmedia_transport& tp : streams) {
        ASSERT_EQ(pj_grp_lock_create(pool, nullptr, &tp.grp_lock), PJ_SUCCESS);
        pj_grp_lock_add_ref(tp.grp_lock);
        call_media_room::streamOpened(&tp);
    }

    const std::size_t seen = callStates().size();
    pjsua_call_id id = PJSUA_INVALID_ID;
    EXPECT_EQ(sip_dial(acc_, "2002", nullptr, &id), PJ_ETOOMANY);
    EXPECT_EQ(id, PJSUA_INVALID_ID);
    RunLoop::main().poll();
    EXPECT_EQ(callStates().size(), seen);
    EXPECT_TRUE(invites().empty());

    for (pjmedia_transport& tp : streams) pj_grp_lock_dec_ref(tp.grp_lock);
    pj_pool_release(pool);
    ASSERT_TRUE(runUntil([] { return call_media_room::taken() == 0; }, std::chrono::seconds(10)))
        << call_media_room::taken();
    ASSERT_EQ(sip_dial(acc_, "2002", nullptr, &call_), PJ_SUCCESS);
    ASSERT_TRUE(reaches(call_, kEarly, seen)) << manager->diagnostics();
    EXPECT_EQ(invites().size(), 1u);
    ASSERT_EQ(sip_hangup(&call_), PJ_SUCCESS);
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
