// Which call endings the local service reports as missed calls.
#include <gtest/gtest.h>

#include "peers/local_service/missed_call_watcher.h"

namespace pv::test {
namespace {

using Direction = SipNatRelay::Direction;

std::string invite(const std::string& callId, const std::string& to, bool inDialog = false) {
    return "INVITE sip:" + to + "@127.0.0.1:5070 SIP/2.0\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5061;rport;branch=z9hG4bK1\r\n"
           "From: \"13800000001\" <sip:8001001@127.0.0.1:5070>;tag=a1\r\n"
           "To: <sip:" + to + "@127.0.0.1:5070>" + (inDialog ? ";tag=b2" : "") + "\r\n"
           "Call-ID: " + callId + "\r\n"
           "CSeq: 1 INVITE\r\n"
           "Content-Length: 0\r\n\r\n";
}

// The Call-ID is given in its compact form "i:", so the watcher must read compact headers too; the
// CSeq method lets a test answer a method other than INVITE.
std::string answer(const std::string& callId, int status, const std::string& method = "INVITE") {
    return "SIP/2.0 " + std::to_string(status) + " Whatever\r\n"
           "Via: SIP/2.0/UDP 127.0.0.1:5061;rport;branch=z9hG4bK1\r\n"
           "From: <sip:8001001@127.0.0.1:5070>;tag=a1\r\n"
           "To: <sip:8001002@127.0.0.1:5070>;tag=b2\r\n"
           "i: " + callId + "\r\n"
           "CSeq: 1 " + method + "\r\n"
           "Content-Length: 0\r\n\r\n";
}

// One message the watcher sees, with the direction it passed the relay in.
struct Step {
    Direction direction;
    std::string message;
};

TEST(MissedCallWatcher, ReportsCallsThatEndUnanswered) {
    // The phone at the loopback address, in host order, and port 5061, the port in the Via
    // headers.
    const SipNatRelay::Phone phone{0x7f000001, 5061};
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool missed;
    };
    // From these cases: 480, 408 and 487 towards the caller are reported, even after a 407
    // challenge and a retried INVITE, unless a 180 or 183 was seen first. 200, 486, 603 and 410
    // never are, and neither is a refused re-INVITE or a 487 answering BYE.
    const std::vector<Case> cases = {
        {"caller gave up before the phone answered",
         {{Direction::FromPhone, invite("c1", "8001002")}, {Direction::ToPhone, answer("c1", 100)},
          {Direction::ToPhone, answer("c1", 487)}}, true},
        {"not registered", {{Direction::FromPhone, invite("c2", "8001002")}, {Direction::ToPhone, answer("c2", 480)}}, true},
        {"the phone never answered in time", {{Direction::FromPhone, invite("c3", "8001002")}, {Direction::ToPhone, answer("c3", 408)}}, true},
        {"challenged, then given up",
         {{Direction::FromPhone, invite("c4", "8001002")}, {Direction::ToPhone, answer("c4", 407)},
          {Direction::FromPhone, invite("c4", "8001002")}, {Direction::ToPhone, answer("c4", 487)}}, true},
        // The phone rang and logged the call itself.
        {"caller gave up while it rang",
         {{Direction::FromPhone, invite("c11", "8001002")}, {Direction::FromPhone, answer("c11", 180)},
          {Direction::ToPhone, answer("c11", 180)}, {Direction::ToPhone, answer("c11", 487)}}, false},
        {"rang until time ran out",
         {{Direction::FromPhone, invite("c12", "8001002")}, {Direction::ToPhone, answer("c12", 183)},
          {Direction::ToPhone, answer("c12", 408)}}, false},
        {"answered", {{Direction::FromPhone, invite("c5", "8001002")}, {Direction::ToPhone, answer("c5", 200)}}, false},
        {"busy", {{Direction::FromPhone, invite("c6", "8001002")}, {Direction::ToPhone, answer("c6", 486)}}, false},
        {"declined", {{Direction::FromPhone, invite("c7", "8001002")}, {Direction::ToPhone, answer("c7", 603)}}, false},
        {"no line", {{Direction::FromPhone, invite("c8", "1234567")}, {Direction::ToPhone, answer("c8", 410)}}, false},
        {"a re-INVITE refused", {{Direction::FromPhone, invite("c9", "8001002", true)}, {Direction::ToPhone, answer("c9", 487)}}, false},
        {"an answer to another method", {{Direction::FromPhone, invite("c10", "8001002")},
                                        {Direction::ToPhone, answer("c10", 487, "BYE")}}, false},
    };
    // A new watcher for each case, so reports and call state never carry from one case to the
    // next.
    for (const auto& c : cases) {
        std::vector<std::pair<std::string, std::string>> reports;
        MissedCallWatcher watcher([&](const std::string& callee, const std::string& caller) {
            reports.emplace_back(callee, caller);
        });
        for (const auto& s : c.steps) watcher.observe(s.direction, phone, s.message);
        if (c.missed) {
            ASSERT_EQ(reports.size(), 1u) << c.name;
            // The report carries the callee from the To header first, then the caller from the
            // From header.
            EXPECT_EQ(reports[0], std::make_pair(std::string("8001002"), std::string("8001001"))) << c.name;
        } else {
            EXPECT_TRUE(reports.empty()) << c.name;
        }
    }
}

}  // namespace
}  // namespace pv::test
