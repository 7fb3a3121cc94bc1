// A server end of our own on loopback for one client stream: it opens the
// stream without offering features, so the client is connected at once
// without logging in, records every stanza the client sends, and sends
// whatever the test scripts.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/core/xmpp_parser.h"
#include "chat/core/xmpp_stream.h"
#include "chat/socket/pv_socket.h"

namespace pv::test {

class ScriptedServer : private PVSocketDelegate, private XMPPParserDelegate {
public:
    ScriptedServer();
    ~ScriptedServer() override;

    std::uint16_t port() const { return listener_->localPort(); }
    // Points the stream here (own address me@example.test/r unless it has
    // one), connects it and waits until it is connected.
    bool open(XMPPStream& stream);
    void send(const std::string& xml);
    // Waits until the client has sent a stanza that the predicate accepts
    // and answers it; nullptr after 10 s.
    PVXMLElementPtr waitForStanza(const std::function<bool(const PVXMLElement&)>& which);
    // The first stanza sent with that id (waiting for it).
    PVXMLElementPtr waitForID(const std::string& id);

    std::vector<PVXMLElementPtr> stanzas;

private:
    void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>&) override;
    void onSocketDidReadData(PVSocket&, std::string_view, long) override;
    void xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr&) override;
    void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& e) override { stanzas.push_back(e); }

    std::shared_ptr<PVSocket> listener_;
    std::shared_ptr<PVSocket> conn_;
    std::shared_ptr<XMPPParser> parser_;
    bool opened_ = false;
};

}  // namespace pv::test
