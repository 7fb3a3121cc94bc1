/*
 * Acts as an external component of the server. connect opens the socket and runs the main loop
 * until the server accepts the handshake. When the socket connects, a component stream header is
 * sent. The parser's root callback answers with a SHA-1 handshake, and every later iq goes to
 * answer, which writes exactly one reply. registrations keeps per-user state between register set
 * and get requests, and requests counts the iqs handled.
 */
#include "chat/support/gateway_component.h"

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/core/xmpp_jid.h"
#include "chat/support/chat_test_support.h"

namespace pv::test {

GatewayComponent::GatewayComponent(std::string domain, std::uint16_t port, std::string secret)
    : domain_(std::move(domain)), port_(port), secret_(std::move(secret)), socket_(PVSocket::create(this)),
      parser_(XMPPParser::create(this)) {}

// Delegates are cleared before disconnecting, so callbacks caused by the disconnect do not reach
// this object while it is being destroyed.
GatewayComponent::~GatewayComponent() {
    parser_->setDelegate(nullptr);
    socket_->setDelegate(nullptr);
    socket_->disconnect();
}

bool GatewayComponent::connect() {
    if (!socket_->connectToHost("127.0.0.1", port_, 5)) return false;
    // waitFor runs the main loop for up to 10 s; accepted_ is set only when the server's handshake
    // element arrives.
    return waitFor([&] { return accepted_; });
}

void GatewayComponent::write(const std::string& text) { socket_->writeData(text, 5, 0); }

void GatewayComponent::onSocketDidConnectToHost(PVSocket& s, const std::string&, std::uint16_t) {
    write("<stream:stream xmlns='jabber:component:accept' xmlns:stream='http://etherx.jabber.org/streams' to='" +
          domain_ + "'>");
    // This starts the read chain; each read callback queues the next read.
    s.readDataWithTimeout(-1, 0);
}

void GatewayComponent::onSocketDidReadData(PVSocket& s, std::string_view data, long) {
    // Feeding bytes to the parser is what fires the root and element callbacks below.
    parser_->parseData(data);
    s.readDataWithTimeout(-1, 0);
}

void GatewayComponent::xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr& root) {
    const std::string id = attributeStringValueForName(*root, "id").value_or("");
    // The handshake is the hex SHA-1 of the stream id followed by the shared secret. If the root
    // has no id, the secret alone is hashed.
    write("<handshake>" + hexStringValue(sha1Digest(id + secret_)) + "</handshake>");
}

void GatewayComponent::xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr& e) {
    if (e->name() == "handshake") accepted_ = true;
    // Only iq elements are answered; messages and presences from the server are ignored.
    if (e->name() == "iq") answer(*e);
}

void GatewayComponent::answer(const PVXMLElement& iq) {
    // Counts every iq, including ones that end in an error reply.
    ++requests;
    const std::string from = attributeStringValueForName(iq, "from").value_or("");
    const std::string id = attributeStringValueForName(iq, "id").value_or("");
    const std::string type = attributeStringValueForName(iq, "type").value_or("");
    auto query = iq.elementsForName(std::string("query"));
    const std::string ns = query.empty() ? "" : xmlns(*query.front()).value_or("");
    const std::string head = "<iq type='result' from='" + domain_ + "' to='" + from + "' id='" + id + "'>";
    // Registrations are keyed by the sender's bare address, so different resources of one account
    // share one entry. If from does not parse, the raw string is used as the key.
    const auto bare = XMPPJID::jidWithString(from);
    const std::string user = bare ? bare->bare() : from;
    if (ns == "http://jabber.org/protocol/disco#info" && type == "get") {
        write(head + "<query xmlns='http://jabber.org/protocol/disco#info'><identity category='gateway' "
                     "type='legacy' name='Legacy Chat'/><feature var='jabber:iq:register'/></query></iq>");
    } else if (ns == "jabber:iq:register" && type == "get") {
        // When the user is registered, the form also carries a registered marker and the stored
        // legacy user name. count is checked first, so the operator[] lookup never inserts an
        // entry.
        std::string q = "<query xmlns='jabber:iq:register'><instructions>Your legacy account</instructions>";
        if (registrations.count(user)) q += "<registered/><username>" + registrations[user].first + "</username>";
        write(head + q + "<username/><password/></query></iq>");
    } else if (ns == "jabber:iq:register" && type == "set") {
        // Since ns matched, query is non-empty and front() is valid. A remove request wins over
        // username and password. Removing an unknown user still gets a result.
        auto u = elementForName(*query.front(), "username");
        auto p = elementForName(*query.front(), "password");
        if (elementForName(*query.front(), "remove")) {
            registrations.erase(user);
        } else if (u && p) {
            registrations[user] = {u->stringValue().value_or(""), p->stringValue().value_or("")};
        } else {
            // A set request with neither remove nor both fields is refused, and the return keeps
            // it from also getting the empty result below.
            write("<iq type='error' from='" + domain_ + "' to='" + from + "' id='" + id +
                  "'><error type='modify'><not-acceptable xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
            return;
        }
        write(head + "</iq>");
    } else {
        // Any other namespace or type, including incoming result and error iqs, gets
        // feature-not-implemented.
        write("<iq type='error' from='" + domain_ + "' to='" + from + "' id='" + id +
              "'><error type='cancel'><feature-not-implemented xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></iq>");
    }
}

}  // namespace pv::test
