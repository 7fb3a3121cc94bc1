/*
 * Plays the server side of one client stream on loopback. The constructor listens on a
 * kernel-chosen port, and the accepted connection becomes conn_. Its bytes go through the parser,
 * which sets opened_ on the client's stream header and collects every later stanza in stanzas.
 * open keeps a fixed order: point the client here, connect, wait for its header, reply with a
 * header and empty features, then wait until the client reports itself connected.
 */
#include "chat/support/scripted_server.h"

#include "chat/core/element_xmpp_additions.h"
#include "chat/support/chat_test_support.h"

namespace pv::test {

ScriptedServer::ScriptedServer() : listener_(PVSocket::create(this)), parser_(XMPPParser::create(this)) {
    // Port 0 lets the system choose; port() reads the chosen port back from the listener.
    listener_->acceptOnInterface("localhost", 0);
}

// Delegates are cleared first, so disconnect callbacks do not reach this object while it is being
// destroyed.
ScriptedServer::~ScriptedServer() {
    parser_->setDelegate(nullptr);
    if (conn_) {
        conn_->setDelegate(nullptr);
        conn_->disconnect();
    }
    listener_->setDelegate(nullptr);
    listener_->disconnect();
}

bool ScriptedServer::open(XMPPStream& stream) {
    stream.setHostName("127.0.0.1");
    stream.setHostPort(port());
    if (!stream.myJID()) stream.setMyJID(XMPPJID::jidWithString(std::string("me@example.test/r")));
    if (!stream.connect()) return false;
    // The server's header is sent only after the client's arrives. With empty features there is
    // nothing to negotiate.
    if (!waitFor([&] { return opened_; })) return false;
    send("<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' from='example.test' "
         "id='s' version='1.0'><stream:features/>");
    return waitFor([&] { return stream.isConnected(); });
}

void ScriptedServer::send(const std::string& xml) {
    // Before a connection is accepted there is nowhere to write, so the text is dropped.
    if (conn_) conn_->writeData(xml, 5, 0);
}

PVXMLElementPtr ScriptedServer::waitForStanza(const std::function<bool(const PVXMLElement&)>& which) {
    PVXMLElementPtr found;
    // The search starts from the first stanza on every check, so the earliest match wins, even one
    // received before this call. found stays null if waitFor gives up after 10 s.
    waitFor([&] {
        for (auto& s : stanzas)
            if (which(*s)) {
                found = s;
                return true;
            }
        return false;
    });
    return found;
}

PVXMLElementPtr ScriptedServer::waitForID(const std::string& id) {
    return waitForStanza([&](const PVXMLElement& e) { return attributeStringValueForName(e, "id") == id; });
}

void ScriptedServer::onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>& s) {
    // A later connection would replace conn_. The read is started here because no connect callback
    // fires for an accepted socket.
    conn_ = s;
    conn_->readDataWithTimeout(-1, 0);
}

void ScriptedServer::onSocketDidReadData(PVSocket& s, std::string_view data, long) {
    parser_->parseData(data);
    s.readDataWithTimeout(-1, 0);
}

void ScriptedServer::xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr&) { opened_ = true; }

}  // namespace pv::test
