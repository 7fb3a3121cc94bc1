// The SRV look-up against a DNS server of the test's own on loopback.
#include <gtest/gtest.h>

#include "chat/core/xmpp_stream.h"
#include "chat/srv/rf_srv_resolver.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/dns_responder.h"

namespace pv {
namespace {

using test::DnsResponder;
using test::waitFor;

// Counts successful look-ups and keeps each failure. done() turns true at the first outcome of
// either kind.
struct Outcome : RFSRVResolverDelegate {
    int resolved = 0;
    std::vector<Error> errors;
    void srvResolverDidResolveSRV(RFSRVResolver&) override { ++resolved; }
    void srvResolverDidNotResolveSRV(RFSRVResolver&, const Error& e) override { errors.push_back(e); }
    bool done() const { return resolved + errors.size() > 0; }
};

// Points every look-up at the test's own DNS responder. TearDown puts back the empty name-server
// setting and the (0, 0) timeout, so later tests do not inherit this responder.
class SRVLookup : public ::testing::Test {
protected:
    void SetUp() override {
        RFSRVResolver::setNameServers(dns.address());
        RFSRVResolver::setQueryTimeout(300, 1);
    }
    void TearDown() override {
        RFSRVResolver::setNameServers("");
        RFSRVResolver::setQueryTimeout(0, 0);
    }

    // Looks up the domain's service and waits for the outcome.
    std::unique_ptr<RFSRVResolver> lookUp(const std::string& domain, Outcome& outcome) {
        // The resolver takes the domain from the stream's JID, so this JID decides the name asked,
        // for example "_xmpp-client._tcp.chat.test".
        stream.setMyJID(XMPPJID::jidWithString("someone@" + domain + "/r"));
        auto resolver = RFSRVResolver::resolveWithStream(stream, &outcome);
        // These are EXPECT checks, so a look-up that never finishes still returns its resolver and
        // lets the caller report more.
        EXPECT_TRUE(waitFor([&] { return outcome.done(); }));
        EXPECT_TRUE(resolver->isFinished());
        return resolver;
    }

    // Joins the results in order as "target:port " pairs, for example "one.test:5222 ".
    static std::string targets(const RFSRVResolver& r) {
        std::string s;
        for (const Value& v : r.results())
            s += v[kSRVResolverTarget].string() + ":" + std::to_string(v[kSRVResolverPort].toInt64()) + " ";
        return s;
    }

    DnsResponder dns;
    XMPPStream stream;
};

// The order within one priority is drawn by weight; the draw itself is
// checked with an injected random in SRVResolver.OrdersByPriorityThenWeight.
TEST_F(SRVLookup, AnswersComeOrderedByPriority) {
    // Records are given as priority, weight, port and target. The two priority-10 records must
    // come before the priority-20 one.
    dns.set("_xmpp-client._tcp.chat.test",
            {DnsResponder::Answer::Records,
             {{20, 0, 5003, "late.chat.test"}, {10, 1, 5001, "light.chat.test"}, {10, 99, 5002, "heavy.chat.test"}}});
    Outcome outcome;
    auto resolver = lookUp("chat.test", outcome);
    ASSERT_EQ(outcome.resolved, 1);
    EXPECT_FALSE(resolver->error());
    const Array& r = resolver->results();
    ASSERT_EQ(r.size(), 3u);
    // Lower priority first; the late one last.
    EXPECT_EQ(r[0][kSRVResolverPriority].toInt64(), 10);
    EXPECT_EQ(r[1][kSRVResolverPriority].toInt64(), 10);
    // The text from "late" to the end must be exactly the last pair, which shows the priority-20
    // target sorts last.
    EXPECT_EQ(targets(*resolver).substr(targets(*resolver).find("late")), "late.chat.test:5003 ");
    EXPECT_EQ(r[2][kSRVResolverWeight].toInt64(), 0);
    // The one question asked names the service with type 33, the DNS SRV record type.
    EXPECT_EQ(dns.questions().front(), "_xmpp-client._tcp.chat.test 33");
}

TEST_F(SRVLookup, FailuresCarryTheServiceDiscoveryCodes) {
    dns.set("_xmpp-client._tcp.empty.test", {DnsResponder::Answer::Records, {}});
    dns.set("_xmpp-client._tcp.broken.test", {DnsResponder::Answer::ServerFailure, {}});
    dns.set("_xmpp-client._tcp.mute.test", {DnsResponder::Answer::Silent, {}});
    struct Case {
        const char* domain;
        long code;
    };
    // Codes per answer: no records gives NoSuchRecord, a name the responder lacks gives
    // NoSuchName, a server failure gives Unknown, and silence gives Timeout once the query timeout
    // set in SetUp runs out.
    const std::vector<Case> cases = {
        {"empty.test", kDNSServiceErr_NoSuchRecord},
        {"nowhere.test", kDNSServiceErr_NoSuchName},
        {"broken.test", kDNSServiceErr_Unknown},
        {"mute.test", kDNSServiceErr_Timeout},
    };
    for (const auto& c : cases) {
        Outcome outcome;
        auto resolver = lookUp(c.domain, outcome);
        ASSERT_EQ(outcome.errors.size(), 1u) << c.domain;
        EXPECT_EQ(outcome.resolved, 0) << c.domain;
        EXPECT_EQ(outcome.errors[0].domain, kRFSRVResolverErrorDomain) << c.domain;
        EXPECT_EQ(outcome.errors[0].code, c.code) << c.domain;
        // The resolver keeps the same error it reported and has no results.
        ASSERT_TRUE(resolver->error());
        EXPECT_EQ(resolver->error()->code, c.code);
        EXPECT_TRUE(resolver->results().empty());
    }
}

TEST_F(SRVLookup, ANonAsciiDomainFailsBeforeAnyQuestionAndAStartedLookUpIsNotRestarted) {
    dns.set("_xmpp-client._tcp.one.test", {DnsResponder::Answer::Records, {{0, 0, 5222, "one.test"}}});
    Outcome outcome;
    stream.setMyJID(XMPPJID::jidWithString(std::string("u@b\xc3\xbc" "cher.test")));
    auto resolver = RFSRVResolver::resolveWithStream(stream, &outcome);
    // The failure is reported inside resolveWithStream itself, and no question reaches the
    // responder.
    ASSERT_EQ(outcome.errors.size(), 1u);  // at once, without running the loop
    EXPECT_EQ(outcome.errors[0].code, kDNSServiceErr_BadParam);
    EXPECT_TRUE(dns.questions().empty());

    Outcome second;
    stream.setMyJID(XMPPJID::jidWithString(std::string("u@one.test")));
    // The finished resolver is reused with a new delegate. Because start reads the stream's JID
    // anew, the next look-up is for one.test.
    resolver->setDelegate(&second);
    resolver->start();
    resolver->start();  // running: changes nothing
    ASSERT_TRUE(waitFor([&] { return second.done(); }));
    EXPECT_EQ(second.resolved, 1);
    EXPECT_FALSE(resolver->error());
    EXPECT_EQ(targets(*resolver), "one.test:5222 ");
    // Extra loop time shows that the repeated start asked no second question and reported no
    // second success.
    RunLoop::main().runFor(std::chrono::milliseconds(50));
    EXPECT_EQ(dns.questions().size(), 1u);
    EXPECT_EQ(second.resolved, 1);
}

TEST_F(SRVLookup, AStreamWithoutHostNameConnectsToTheTargetFound) {
    struct Listener : PVSocketDelegate {
        std::vector<std::shared_ptr<PVSocket>> accepted;
        void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>& s) override { accepted.push_back(s); }
    } server;
    auto listener = PVSocket::create(&server);
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0));
    dns.set("_xmpp-client._tcp.found.test",
            {DnsResponder::Answer::Records, {{1, 0, listener->localPort(), "127.0.0.1"}}});
    stream.setMyJID(XMPPJID::jidWithString(std::string("u@found.test/r")));
    Error error;
    // Without a host name, connect starts the look-up and returns false without an error, leaving
    // the stream resolving.
    EXPECT_FALSE(stream.connect(&error));  // the look-up runs; no error
    EXPECT_EQ(stream.state(), STATE_RESOLVING_SRV);
    ASSERT_TRUE(waitFor([&] { return !server.accepted.empty(); }));
    // Once the look-up is done, the stream's host and port are those of the target found.
    EXPECT_EQ(stream.hostName(), "127.0.0.1");
    EXPECT_EQ(stream.hostPort(), listener->localPort());
    stream.disconnect();
}

// A target of "." says the domain offers no chat service: the stream's
// connect fails once, with the look-up's error, and asks nothing more.
TEST_F(SRVLookup, ARootTargetMeansNoServiceAndTheConnectFailsOnce) {
    struct Told : XMPPStreamDelegate {
        std::vector<Error> errors;
        void xmppStreamDidNotConnect(XMPPStream&, const Error& e) override { errors.push_back(e); }
    } told;
    stream.addDelegate(&told);
    dns.set("_xmpp-client._tcp.none.test", {DnsResponder::Answer::Records, {{0, 0, 5222, "."}}});
    stream.setMyJID(XMPPJID::jidWithString(std::string("u@none.test/r")));
    Error error;
    EXPECT_FALSE(stream.connect(&error));
    ASSERT_TRUE(waitFor([&] { return !told.errors.empty(); }));
    // Running the loop longer shows the failure is reported only once and no further question is
    // asked.
    RunLoop::main().runFor(std::chrono::milliseconds(100));
    ASSERT_EQ(told.errors.size(), 1u);
    EXPECT_EQ(told.errors[0].domain, kRFSRVResolverErrorDomain);
    EXPECT_EQ(told.errors[0].code, kDNSServiceErr_NoSuchRecord);
    EXPECT_EQ(dns.questions().size(), 1u);
    EXPECT_EQ(stream.state(), STATE_DISCONNECTED);
    // A failed look-up leaves no host name behind on the stream.
    EXPECT_TRUE(stream.hostName().empty());
    stream.removeDelegate(&told);
}

}  // namespace
}  // namespace pv
