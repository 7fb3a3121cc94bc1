// A module on a stream: registration, its own delegates, and the stanzas it
// is given, with a scripted server on loopback as the stream's peer.
#include <gtest/gtest.h>

#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_stream.h"
#include "chat/support/chat_test_support.h"
#include "chat/support/scripted_peer.h"

namespace pv {
namespace {

using test::waitFor;

// The events of the test module, as a protocol of its own.
class PingModuleDelegate : public XMPPModuleDelegate {
public:
    virtual void pingModuleDidReceivePing(const std::string& from) = 0;
};

// Answers pings and tells its delegates of each.
class PingModule : public XMPPModule {
public:
    std::vector<std::string> seen;

    bool xmppStreamDidReceiveIQ(XMPPStream& stream, const XMPPIQ& iq) override {
        auto ping = iq.element()->elementsForLocalName(std::string("ping"), std::string("urn:xmpp:ping"));
        if (ping.empty()) return false;
        const std::string from = iq.fromStr().value_or("");
        seen.push_back("iq " + from);
        multicastDelegate().invoke([&](XMPPModuleDelegate& d) {
            if (auto* p = dynamic_cast<PingModuleDelegate*>(&d)) p->pingModuleDidReceivePing(from);
        });
        stream.sendElement(XMPPIQ::iqWithType("result", iq.from(), iq.elementID()));
        return true;
    }
    void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage& m) override {
        seen.push_back("message " + m.fromStr().value_or(""));
    }

protected:
    friend class XMPPModule;
    explicit PingModule(XMPPStream& stream) : XMPPModule(stream) {}
};

// A delegate whose protocol base is not its first base: its address as a
// module delegate differs from its own.
struct Counter {
    int padding = 0;
    virtual ~Counter() = default;
};
struct PingWatcher : Counter, PingModuleDelegate {
    std::vector<std::string> pings;
    void pingModuleDidReceivePing(const std::string& from) override { pings.push_back(from); }
};

struct RegistryWatch : XMPPStreamDelegate {
    std::vector<std::string> events;
    void xmppStreamDidRegisterModule(XMPPStream&, XMPPModule&) override { events.push_back("registered"); }
    void xmppStreamWillUnregisterModule(XMPPStream&, XMPPModule&) override { events.push_back("unregistering"); }
};

using test::ScriptedPeer;

class ModuleOnStream : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(peer.listener->acceptOnInterface("localhost", 0));
        stream.setHostName("127.0.0.1");
        stream.setHostPort(peer.listener->localPort());
        stream.setMyJID(XMPPJID::jidWithString(std::string("me@example.test/r")));
    }
    void TearDown() override { stream.disconnect(); }

    // Connects and opens the stream; the server offers no features.
    void open() {
        ASSERT_TRUE(stream.connect());
        ASSERT_TRUE(waitFor([&] { return peer.received.find("<stream:stream") != std::string::npos; }));
        peer.send(
            "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' from='example.test' "
            "id='s' version='1.0'><stream:features/>");
        ASSERT_TRUE(waitFor([&] { return stream.isConnected(); }));
        peer.received.clear();
    }

    ScriptedPeer peer;
    XMPPStream stream;
};

TEST_F(ModuleOnStream, ARegisteredModuleGetsStanzasAndTellsItsDelegates) {
    RegistryWatch registry;
    stream.addDelegate(&registry);
    // Announced for the class before the module exists: added at registration.
    PingWatcher early, late;
    stream.autoAddDelegate<PingModule>(&early);
    auto module = XMPPModule::create<PingModule>(stream);
    EXPECT_EQ(registry.events, (std::vector<std::string>{"registered"}));
    EXPECT_TRUE(stream.registeredModules().contains(module.get()));
    EXPECT_EQ(&module->xmppStream(), &stream);
    EXPECT_EQ(module->multicastDelegate().count(), 1u);
    module->addDelegate(&late);

    open();
    peer.send("<iq type='get' id='p1' from='example.test'><ping xmlns='urn:xmpp:ping'/></iq>"
              "<message from='friend@example.test/x'><body>hi</body></message>");
    ASSERT_TRUE(waitFor([&] { return module->seen.size() == 2 && peer.received.find("p1") != std::string::npos; }));
    EXPECT_EQ(module->seen, (std::vector<std::string>{"iq example.test", "message friend@example.test/x"}));
    EXPECT_EQ(early.pings, (std::vector<std::string>{"example.test"}));
    EXPECT_EQ(late.pings, (std::vector<std::string>{"example.test"}));
    // The module answered: a result, not the stream's 501.
    EXPECT_NE(peer.received.find("type=\"result\""), std::string::npos) << peer.received;
    EXPECT_EQ(peer.received.find("501"), std::string::npos) << peer.received;

    // Removing a delegate (one never added changes nothing).
    PingWatcher stranger;
    module->removeDelegate(&stranger);
    module->removeDelegate(&late);
    EXPECT_EQ(module->multicastDelegate().count(), 1u);
    peer.received.clear();
    peer.send("<iq type='get' id='p2' from='example.test'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_TRUE(waitFor([&] { return peer.received.find("p2") != std::string::npos; }));
    EXPECT_EQ(early.pings.size(), 2u);
    EXPECT_EQ(late.pings.size(), 1u);
    stream.removeAutoDelegate<PingModule>(&early);
    EXPECT_EQ(module->multicastDelegate().count(), 0u);

    // Gone: unregistered, no longer a stream delegate, and pings go unanswered.
    module.reset();
    EXPECT_EQ(registry.events, (std::vector<std::string>{"registered", "unregistering"}));
    EXPECT_EQ(stream.registeredModules().count(), 0u);
    peer.received.clear();
    peer.send("<iq type='get' id='p3' from='example.test'><ping xmlns='urn:xmpp:ping'/></iq>");
    ASSERT_TRUE(waitFor([&] { return peer.received.find("p3") != std::string::npos; }));
    EXPECT_NE(peer.received.find("501"), std::string::npos) << peer.received;
    stream.removeDelegate(&registry);
}

TEST_F(ModuleOnStream, ModulesOfOneStreamAreIndependent) {
    auto a = XMPPModule::create<PingModule>(stream);
    auto b = XMPPModule::create<PingModule>(stream);
    PingWatcher onA;
    a->addDelegate(&onA);
    EXPECT_EQ(stream.registeredModules().count(), 2u);
    a.reset();
    EXPECT_EQ(stream.registeredModules().count(), 1u);
    EXPECT_TRUE(stream.registeredModules().contains(b.get()));
    open();
    peer.send("<message from='x@example.test'><body>1</body></message>");
    ASSERT_TRUE(waitFor([&] { return b->seen.size() == 1; }));
    EXPECT_TRUE(onA.pings.empty());
}

}  // namespace
}  // namespace pv
