// The application's face of the chat connection: one XMPP client connection
// to the product's chat server for friends' presence and the server's
// data-update messages. What it learns leaves it as three notifications on
// the main thread; it has no delegate of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chat/core/xmpp_stream.h"
#include "chat/roster/xmpp_roster.h"
#include "chat/roster/xmpp_roster_core_data_storage.h"

namespace pv {

inline constexpr const char* PN_CHTCLT_EVENT_SERVER_CONNECT = "PN_CHTCLT_EVENT_SERVER_CONNECT";
inline constexpr const char* PN_CHTCLT_EVENT_PRESENCE = "PN_CHTCLT_EVENT_PRESENCE";
inline constexpr const char* PN_CHTCLT_EVENT_MESSAGE = "PN_CHTCLT_EVENT_MESSAGE";
inline constexpr const char* PN_SERVER_CONNECT_CHATSVR = "PN_SERVER_CONNECT_CHATSVR";
inline constexpr const char* PN_SERVER_CONNECT_CALLMANAGER = "PN_SERVER_CONNECT_CALLMANAGER";
// The setting that lets the password go in plain text over a chat stream
// that is not encrypted (for servers without TLS); off when absent.
inline constexpr const char* kChtcltAllowPlainTextPasswordWithoutTLS = "allowPlainTextPasswordWithoutTLS";
// Settings used when the configuration names no TLS trust of its own: a PEM
// file of certificates to trust besides the system's, and the name the chat
// server's certificate must carry.
inline constexpr const char* kChtcltTrustedCertificatesSetting = "chatTrustedCertificates";
inline constexpr const char* kChtcltTLSPeerNameSetting = "chatTLSPeerName";

// The deployment's values: the chat server (also the host the application
// puts into the address) and the service's own domain, which names the
// presence-push namespace and the diagnostic test addresses.
struct ChtcltConfiguration {
    std::string chatServerHost = "chat.parlavox.com";
    std::uint16_t chatServerPort = 5222;
    std::string serviceDomain = "parlavox.com";
    // TLS, which the client takes whenever the server offers it: certificates
    // to trust besides the system's (a PEM file; empty: the setting, else
    // none) and the name the server's certificate must carry (empty: the
    // setting, else chatServerHost).
    std::string trustedCertificatesFile;
    std::string tlsPeerName;

    std::string pushNamespace() const { return "http://" + serviceDomain + "/protocol/presence#push"; }
};

class Chtclt : private XMPPStreamDelegate, private XMPPRosterDelegate {
public:
    explicit Chtclt(ChtcltConfiguration configuration = {});
    ~Chtclt() override;
    Chtclt(const Chtclt&) = delete;
    Chtclt& operator=(const Chtclt&) = delete;

    // Starts, or restarts with a fresh stream, roster and store; not while
    // a start is under way.
    void initWithAcount(const std::string& account, const std::string& pwdToken);
    // Asks the server to push (or stop pushing) friends' presence.
    void goOnline(bool push);
    void goOffline();
    void sendMessage();

    bool isOpen() const { return isOpen_; }
    void setIsOpen(bool v) { isOpen_ = v; }
    bool isConnecting() const { return isConnecting_; }
    void setIsConnecting(bool v) { isConnecting_ = v; }

    XMPPStream* xmppStream() const { return xmppStream_.get(); }
    XMPPRoster* xmppRoster() const { return xmppRoster_.get(); }
    XMPPRosterCoreDataStorage* xmppRosterStorage() const { return xmppRosterStorage_.get(); }
    const ChtcltConfiguration& configuration() const { return configuration_; }

    // The PushPresenceSwitch element.
    PVXMLElementPtr pushPresenceSwitch(bool enable) const;

    // Reads a data-update push; the userInfo of PN_CHTCLT_EVENT_MESSAGE, or
    // nothing when the message is not one or holds no update.
    static std::optional<Dictionary> dataUpdatesFromMessage(const XMPPMessage& message);
    // The userInfo of PN_CHTCLT_EVENT_PRESENCE.
    static Dictionary presenceUserInfo(const XMPPPresence& presence);

private:
    void tearDown();
    void postServerConnect();

    void xmppStreamWillSecureWithSettings(XMPPStream&, Dictionary& settings) override;
    void xmppStreamDidConnect(XMPPStream&) override;
    void xmppStreamDidAuthenticate(XMPPStream&) override;
    void xmppStreamDidNotAuthenticate(XMPPStream&, const PVXMLElementPtr&) override;
    void xmppStreamDidDisconnect(XMPPStream&) override;
    void xmppStreamDidReceivePresence(XMPPStream&, const XMPPPresence&) override;
    void xmppStreamDidReceiveMessage(XMPPStream&, const XMPPMessage&) override;
    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void xmppStreamDidReceiveError(XMPPStream&, const XMPPStreamError&) override;
    void xmppRosterDidReceiveBuddyRosterList(XMPPRoster&, const std::vector<XMPPBuddyRoster>&) override;

    ChtcltConfiguration configuration_;
    std::unique_ptr<XMPPStream> xmppStream_;
    std::unique_ptr<XMPPRoster> xmppRoster_;
    std::shared_ptr<XMPPRosterCoreDataStorage> xmppRosterStorage_;
    std::optional<std::string> password_;
    bool isOpen_ = false;
    bool isConnecting_ = false;
};

}  // namespace pv
