// A gateway to a legacy service of our own: an external component on the
// Prosody component port that answers service discovery with a gateway
// identity and in-band registration (the form, registering and removing an
// account) the way a transport does.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "chat/core/xmpp_parser.h"
#include "chat/socket/pv_socket.h"

namespace pv::test {

class GatewayComponent : private PVSocketDelegate, private XMPPParserDelegate {
public:
    GatewayComponent(std::string domain, std::uint16_t port, std::string secret);
    ~GatewayComponent() override;

    // Connects and waits for the server to accept the handshake.
    bool connect();
    // Legacy user name and password by the registering user's bare address.
    std::map<std::string, std::pair<std::string, std::string>> registrations;
    int requests = 0;

private:
    void onSocketDidConnectToHost(PVSocket&, const std::string&, std::uint16_t) override;
    void onSocketDidReadData(PVSocket&, std::string_view, long) override;
    void xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr& root) override;
    void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& e) override;
    void answer(const PVXMLElement& iq);
    void write(const std::string& text);

    std::string domain_;
    std::uint16_t port_;
    std::string secret_;
    std::shared_ptr<PVSocket> socket_;
    std::shared_ptr<XMPPParser> parser_;
    bool accepted_ = false;
};

}  // namespace pv::test
