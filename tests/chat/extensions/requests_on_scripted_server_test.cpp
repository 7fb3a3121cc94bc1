// The stanzas the request-sending modules write, and how they read what
// comes back, against a scripted server end.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/rf_jabber_rpc_module.h"
#include "support/virtual_clock.h"
#include "chat/extensions/xmpp_ping.h"
#include "chat/extensions/xmpp_pubsub.h"
#include "chat/extensions/xmpp_transports.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_server.h"

namespace pv {
namespace {

using test::waitFor;

// The stanza as the client wrote it (the server's reader adds the stream's namespace).
std::string compact(const PVXMLElementPtr& e) {
    // A missing stanza prints as "(none)", so a wait that timed out fails the string comparison
    // with a readable value instead of dereferencing an empty pointer.
    if (!e) return "(none)";
    std::string s = compactXMLString(*e);
    // Only the first occurrence is erased; that is the top element, where the server's reader puts
    // the stream namespace, so the text matches exactly what the client wrote.
    const std::string streamNamespace = " xmlns=\"jabber:client\"";
    if (auto at = s.find(streamNamespace); at != std::string::npos) s.erase(at, streamNamespace.size());
    return s;
}

// Each test opens a fresh scripted server on its own stream in SetUp and disconnects the stream in
// TearDown, so no stanzas or ids carry over between tests.
class RequestsOnStream : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.open(stream)); }
    void TearDown() override { stream.disconnect(); }

    // Everything the server sent before has been handled once the client
    // answers this.
    void roundTrip() {
        // The static counter keeps marker ids unique across every test in the process (marker1,
        // marker2, …), so a reply left over from an earlier round trip can never satisfy a later
        // wait.
        static int n = 0;
        const std::string id = "marker" + std::to_string(++n);
        // The client answers this get with the same id. Stanzas are handled in the order they
        // arrive, so once that answer comes back, every stanza the server sent earlier has already
        // reached the modules and their delegates.
        server.send("<iq type='get' id='" + id + "' from='example.test'><query xmlns='marker:ns'/></iq>");
        ASSERT_TRUE(server.waitForID(id));
    }

    test::ScriptedServer server;
    XMPPStream stream;
};

TEST_F(RequestsOnStream, GatewayRequestsHaveFixedIDsAndAddresses) {
    XMPPTransports transports(stream);
    transports.queryGatewayDiscoveryIdentityForLegacyService("icq");
    transports.queryGatewayAgentInfo();
    transports.queryRegistrationRequirementsForLegacyService("icq");
    transports.registerLegacyService("icq", "ada", "s3cret<&");
    transports.registerLegacyService("icq", "ada", "again");
    transports.unregisterLegacyService("icq");
    ASSERT_TRUE(waitFor([&] { return server.stanzas.size() == 6; }));
    const std::string head = "<iq type=\"%s\" from=\"me@example.test/r\" to=\"%s\" id=\"%s\">";
    // Builds the whole expected stanza from its type, address, id and inner query, so each check
    // compares the complete stanza, attribute order included.
    auto expect = [&](int i, const std::string& type, const std::string& to, const std::string& id,
                      const std::string& query) {
        EXPECT_EQ(compact(server.stanzas[i]),
                  "<iq type=\"" + type + "\" from=\"me@example.test/r\" to=\"" + to + "\" id=\"" + id + "\">" + query +
                      "</iq>");
    };
    // Ids are fixed per kind of request rather than generated: disco1, agent1, reg1, reg2 and
    // unreg1, and each goes to the gateway address built from the service name and the server's
    // domain, apart from the agents query, which goes to the server itself.
    expect(0, "get", "icq.example.test", "disco1", "<query xmlns=\"http://jabber.org/protocol/disco#info\"/>");
    expect(1, "get", "example.test", "agent1", "<query xmlns=\"jabber:iq:agents\"/>");
    expect(2, "get", "icq.example.test", "reg1", "<query xmlns=\"jabber:iq:register\"/>");
    // The password's < and & arrive escaped as &lt; and &amp;, so the credentials cannot alter the
    // stanza's structure.
    expect(3, "set", "icq.example.test", "reg2",
           "<query xmlns=\"jabber:iq:register\"><username>ada</username><password>s3cret&lt;&amp;</password></query>");
    // The second registration is checked only for its id: it reuses "reg2", the same id as the
    // first.
    EXPECT_EQ(attributeStringValueForName(*server.stanzas[4], "id"), "reg2");
    expect(5, "set", "icq.example.test", "unreg1", "<query xmlns=\"jabber:iq:register\"><remove/></query>");
}

// Each callback is recorded as one string of its kind and its stanza id or sender, so the order
// and the content of all callbacks can be compared as one vector.
struct PubSubRecorder : XMPPPubSubDelegate {
    std::vector<std::string> events;
    void xmppPubSubDidSubscribe(XMPPPubSub&, const XMPPIQ& iq) override { events.push_back("subscribed " + *iq.elementID()); }
    void xmppPubSubDidReceiveResult(XMPPPubSub&, const XMPPIQ& iq) override { events.push_back("result " + *iq.elementID()); }
    void xmppPubSubDidReceiveError(XMPPPubSub&, const XMPPIQ& iq) override { events.push_back("error " + *iq.elementID()); }
    void xmppPubSubDidReceiveMessage(XMPPPubSub&, const XMPPMessage& m) override { events.push_back("event " + *m.fromStr()); }
};

TEST_F(RequestsOnStream, PublishSubscribeRequestsAndReplies) {
    auto pubsub = XMPPModule::create<XMPPPubSub>(stream);
    PubSubRecorder rec;
    pubsub->addDelegate(&rec);
    // Without a service the requests carry no address.
    const auto items = pubsub->allItemsForNode(std::nullopt);
    // The id's first 36 characters are skipped; what follows names the kind of request.
    EXPECT_EQ(items.substr(36), ":items_for_node");
    EXPECT_EQ(compact(server.waitForID(items)),
              "<iq type=\"get\" id=\"" + items + "\"><query xmlns=\"http://jabber.org/protocol/disco#items\"/></iq>");

    pubsub->setPubsubService(XMPPJID::jidWithString(std::string("pubsub.example.test")));
    // The options dictionary does not reach the stanza: the expected subscribe carries only the
    // node and this client's full JID.
    const auto sub = pubsub->subscribeToNode("news", Dictionary{{"ignored", Value(1)}});
    EXPECT_EQ(compact(server.waitForID(sub)),
              "<iq type=\"set\" to=\"pubsub.example.test\" id=\"" + sub +
                  "\"><pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><subscribe node=\"news\" "
                  "jid=\"me@example.test/r\"/></pubsub></iq>");
    const auto bare = pubsub->createNode("plain", Dictionary{});
    EXPECT_EQ(compact(server.waitForID(bare)),
              "<iq type=\"set\" to=\"pubsub.example.test\" id=\"" + bare +
                  "\"><pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><create node=\"plain\"/></pubsub></iq>");
    // An option maps the value sent to the field it fills.
    const auto configured = pubsub->createNode("news", Dictionary{{"1", Value("persist_items")}});
    EXPECT_EQ(compact(server.waitForID(configured)),
              "<iq type=\"set\" to=\"pubsub.example.test\" id=\"" + configured +
                  "\"><pubsub xmlns=\"http://jabber.org/protocol/pubsub\"><create node=\"news\"/><configure>"
                  "<x xmlns=\"jabber:x:data\" type=\"submit\"><field var=\"FORM_TYPE\" type=\"hidden\"><value>"
                  "http://jabber.org/protocol/pubsub#node_config</value></field><field var=\"pubsub#persist_items\">"
                  "<value>1</value></field></x></configure></pubsub></iq>");
    const auto del = pubsub->deleteNode("news");
    EXPECT_EQ(compact(server.waitForID(del)),
              "<iq type=\"set\" to=\"pubsub.example.test\" id=\"" + del +
                  "\"><pubsub xmlns=\"http://jabber.org/protocol/pubsub#owner\"><delete node=\"news\"/></pubsub></iq>");
    const auto conf = pubsub->configureNode("news");
    // Only the owner configure element is checked, as a substring, not the whole stanza.
    EXPECT_NE(compact(server.waitForID(conf)).find("<pubsub xmlns=\"http://jabber.org/protocol/pubsub#owner\">"
                                                   "<configure node=\"news\"/>"),
              std::string::npos);
    // The unsubscribe stanza is not waited for; only the suffix of its id is checked.
    EXPECT_EQ(pubsub->unsubscribeFromNode("news").substr(36), ":unsubscribe_node");

    // None of these ids were issued by the module, yet all but the messages are reported. A
    // subscription reading "subscribed" gives "subscribed s1", a pending one only "result s2", a
    // result from another address "result other", and the error "error e1". Only the message
    // carrying a pubsub event is reported; the plain chat message is not.
    server.send("<iq type='result' id='s1' from='pubsub.example.test'><pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                "<subscription node='news' subscription='subscribed'/></pubsub></iq>"
                "<iq type='result' id='s2' from='pubsub.example.test'><pubsub xmlns='http://jabber.org/protocol/pubsub'>"
                "<subscription node='news' subscription='pending'/></pubsub></iq>"
                "<iq type='result' id='other' from='example.test'/>"
                "<iq type='error' id='e1' from='pubsub.example.test'/>"
                "<message from='pubsub.example.test'><event xmlns='http://jabber.org/protocol/pubsub#event'/></message>"
                "<message from='friend@example.test'><body>hi</body></message>");
    // Waits until all six scripted stanzas have been handled before the recorded events are read.
    roundTrip();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"subscribed s1", "result s2", "result other", "error e1",
                                                    "event pubsub.example.test"}));
}

struct PongRecorder : XMPPPingDelegate {
    std::vector<std::string> pongs;
    void xmppPingDidReceivePong(XMPPPing&, const XMPPIQ& iq) override { pongs.push_back(*iq.elementID()); }
};

TEST_F(RequestsOnStream, PingsAreAnsweredAndPongsMatchedWithinThirtySeconds) {
    // While the virtual clock exists, timers fire only when advance is called, so the 30-second
    // expiry below runs without real waiting.
    test::VirtualClock clock;
    auto ping = XMPPModule::create<XMPPPing>(stream);
    PongRecorder rec;
    ping->addDelegate(&rec);

    // Pings from others are answered with an empty result and the same id.
    server.send("<iq type='get' id='p1' from='friend@example.test/x'><ping xmlns='urn:xmpp:ping'/></iq>"
                "<iq type='get' id='p2'><ping xmlns='urn:xmpp:ping'/></iq>");
    // The reply goes back to the sender; p2 had no from, so its reply has no to.
    EXPECT_EQ(compact(server.waitForID("p1")), "<iq type=\"result\" to=\"friend@example.test/x\" id=\"p1\"/>");
    EXPECT_EQ(compact(server.waitForID("p2")), "<iq type=\"result\" id=\"p2\"/>");
    EXPECT_TRUE(rec.pongs.empty());

    ping->sendPingToServer();
    ping->sendPingToJID(*XMPPJID::jidWithString(std::string("friend@example.test/x")));
    ping->sendPingToServer();
    // Every ping sent is kept in pingIDs in sending order until it is answered or expires.
    ASSERT_EQ(ping->pingIDs().size(), 3u);
    const auto a = ping->pingIDs()[0], b = ping->pingIDs()[1], late = ping->pingIDs()[2];
    EXPECT_EQ(compact(server.waitForID(a)),
              "<iq type=\"get\" id=\"" + a + "\"><ping xmlns=\"urn:xmpp:ping\"/></iq>");
    EXPECT_EQ(compact(server.waitForID(b)), "<iq type=\"get\" to=\"friend@example.test/x\" id=\"" + b +
                                                "\"><ping xmlns=\"urn:xmpp:ping\"/></iq>");
    // Answered out of order, an error counts; unknown ids and "RESULT" do not.
    server.send("<iq type='error' id='" + b + "' from='friend@example.test/x'/><iq type='result' id='" + a +
                "'/><iq type='result' id='unknown'/><iq type='RESULT' id='" + late + "'/>");
    roundTrip();
    EXPECT_EQ(rec.pongs, (std::vector<std::string>{b, a}));
    // Past 30 s the last one is forgotten: its answer is no pong.
    clock.advance(30.0);
    EXPECT_TRUE(ping->pingIDs().empty());
    server.send("<iq type='result' id='" + late + "'/>");
    roundTrip();
    EXPECT_EQ(rec.pongs.size(), 2u);
}

struct RPCRecorder : RFJabberRPCModuleDelegate {
    std::vector<std::pair<std::string, Value>> responses;
    std::vector<std::pair<std::string, Error>> errors;
    std::vector<std::string> sets;
    void jabberRPCDidReceiveMethodResponse(RFJabberRPCModule&, const std::string& id, const Value& v) override {
        responses.emplace_back(id, v);
    }
    void jabberRPCDidReceiveError(RFJabberRPCModule&, const std::string& id, const Error& e) override {
        errors.emplace_back(id, e);
    }
    void jabberRPCDidReceiveSetIQ(RFJabberRPCModule&, const XMPPIQ& iq) override { sets.push_back(*iq.elementID()); }
};

TEST_F(RequestsOnStream, RPCRepliesErrorsAndTimeOuts) {
    test::VirtualClock clock;
    auto rpc = XMPPModule::create<RFJabberRPCModule>(stream);
    RPCRecorder rec;
    rpc->addDelegate(&rec);
    const auto to = *XMPPJID::jidWithString(std::string("svc@example.test/rpc"));
    // Three calls to the same address, each tracked in rpcIDs by its returned id until it is
    // answered, refused or times out.
    const auto answered = rpc->sendRpcTo(to, "sum", {Value(1), Value(2)});
    const auto refused = rpc->sendRpcTo(to, "sum", {});
    const auto silent = rpc->sendRpcTo(to, "sum", {});
    // Waiting for the last id is enough, since the three calls are written in order.
    ASSERT_TRUE(server.waitForID(silent));
    EXPECT_EQ(rpc->rpcIDs().size(), 3u);

    // The i4 value in the first reply becomes Value(3); the second reply's error element gives the
    // code 404, the condition and the type. The result with an unknown id is dropped. The get is
    // answered by the stream without reaching the delegate, and the set is passed to the delegate.
    server.send("<iq type='result' id='" + answered + "' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'>"
                "<methodResponse><params><param><value><i4>3</i4></value></param></params></methodResponse></query></iq>"
                "<iq type='error' id='" + refused + "' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'/>"
                "<error code='404' type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>"
                "<iq type='result' id='unknown' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'/></iq>"
                "<iq type='get' id='g1' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'/></iq>"
                "<iq type='set' id='s1' from='svc@example.test/rpc'><query xmlns='jabber:iq:rpc'/></iq>");
    // A call to us is reported, and the stream says it is not implemented.
    auto notImplemented = server.waitForID("s1");
    ASSERT_TRUE(notImplemented);
    // Besides reaching the delegate, the set is answered with an error whose code is 501.
    EXPECT_NE(compact(notImplemented).find("code=\"501\""), std::string::npos);
    // The answer to g1 follows the replies sent before it, so every delegate callback has already
    // happened when these checks run.
    ASSERT_TRUE(server.waitForID("g1"));
    ASSERT_EQ(rec.responses.size(), 1u);
    EXPECT_EQ(rec.responses[0], std::make_pair(answered, Value(3)));
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, refused);
    EXPECT_EQ(rec.errors[0].second.code, 404);
    EXPECT_EQ(rec.errors[0].second.userInfo["condition"], Value("item-not-found"));
    EXPECT_EQ(rec.errors[0].second.userInfo["error"]["type"], Value("cancel"));
    EXPECT_EQ(rec.sets, (std::vector<std::string>{"s1"}));

    // The unanswered call ends after the time-out; its late reply is ignored.
    clock.advance(4.9);
    EXPECT_EQ(rec.errors.size(), 1u);
    clock.advance(0.2);
    ASSERT_EQ(rec.errors.size(), 2u);
    EXPECT_EQ(rec.errors[1].first, silent);
    // A time-out is reported as error code 1400 with "Request timed out" under "error", and the
    // call leaves rpcIDs.
    EXPECT_EQ(rec.errors[1].second.code, 1400);
    EXPECT_EQ(rec.errors[1].second.userInfo["error"], Value("Request timed out"));
    EXPECT_TRUE(rpc->rpcIDs().empty());
    // Once the call has timed out, its id is no longer tracked, so this late result produces no
    // response.
    server.send("<iq type='result' id='" + silent + "'><query xmlns='jabber:iq:rpc'><methodResponse><params><param>"
                "<value><i4>1</i4></value></param></params></methodResponse></query></iq>");
    roundTrip();
    EXPECT_EQ(rec.responses.size(), 1u);
}

// A call made while the stream is down is dropped, but still times out.
TEST(RPCWithoutConnection, ACallNeverSentStillTimesOut) {
    test::VirtualClock clock;
    XMPPStream stream;
    auto rpc = XMPPModule::create<RFJabberRPCModule>(stream);
    RPCRecorder rec;
    rpc->addDelegate(&rec);
    // With a 2 s time-out, advancing exactly 2.0 s is enough for the call to expire.
    rpc->setTimeout(2.0);
    // The stream never connected, so nothing is written, but the id is returned and the call is
    // still tracked and timed.
    const auto id = rpc->sendRpcTo(*XMPPJID::jidWithString(std::string("svc@example.test")), "m", {});
    clock.advance(2.0);
    ASSERT_EQ(rec.errors.size(), 1u);
    EXPECT_EQ(rec.errors[0].first, id);
}

}  // namespace
}  // namespace pv
