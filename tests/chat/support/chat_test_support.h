// Helpers for the chat tests: a raw XMPP peer on our own stream, and a
// recorder of the chat client's notifications.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "chat/core/xmpp_stream.h"
#include "core/notification_center.h"
#include "core/run_loop.h"

namespace pv::test {

// Runs the main loop until cond holds or 10 s pass.
bool waitFor(const std::function<bool()>& cond, double seconds = 10.0);

// Runs the main loop until cond holds; gives up only when progress() has not
// moved for `stall` seconds, so a loaded machine that is slow but still
// working is not a failure.
bool waitWhileProgressing(const std::function<bool()>& cond, const std::function<std::uint64_t()>& progress,
                          double stall = 10.0);

// Another party on the server, driven by the test.
class TestPeer : public XMPPStreamDelegate {
public:
    TestPeer(const std::string& user, const std::string& domain, std::uint16_t port, const std::string& password);
    ~TestPeer() override;

    // Connects, logs in and announces itself available.
    bool login();
    void send(const std::string& xml);
    XMPPStream& stream() { return *stream_; }

    std::vector<PVXMLElementPtr> presences;
    std::vector<PVXMLElementPtr> messages;
    std::vector<PVXMLElementPtr> iqs;
    bool authenticated = false;
    bool failed = false;

    // The server's certificate, trusted for "localhost" when the stream
    // takes the TLS the server offers; without one the peer does not check.
    std::string trustedCertificatesFile;

    void xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) override;
    void xmppStreamDidConnect(XMPPStream&) override;
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) override;
    void xmppStreamDidDisconnect(XMPPStream&) override { failed = !authenticated; }
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence& p) override { presences.push_back(p.element()); }
    void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage& m) override { messages.push_back(m.element()); }
    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) override {
        iqs.push_back(iq.element());
        return true;
    }

private:
    std::unique_ptr<XMPPStream> stream_;
    std::string password_;
};

// Records every notification of the given names posted on the default centre.
class NotificationRecorder {
public:
    explicit NotificationRecorder(const std::vector<std::string>& names);
    std::vector<Notification> notes;
    std::vector<Notification> named(const std::string& name) const;

private:
    std::vector<NotificationCenter::Token> tokens_;
};

}  // namespace pv::test
