// One XMPP connection: a client stream to a server, or a peer-to-peer stream.
// It connects (to a host and port, or to targets found by an SRV look-up),
// opens the XML stream, works through the server's features (STARTTLS when
// required, resource binding, session), authenticates, keeps the connection
// alive with a single space every keepAliveInterval seconds, sends stanzas
// and hands what it receives to its delegates. Everything runs on the run
// loop of the thread that made it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "chat/core/multicast_delegate.h"
#include "chat/core/xmpp_element.h"
#include "chat/core/xmpp_jid.h"
#include "chat/core/xmpp_module.h"
#include "chat/core/xmpp_parser.h"
#include "chat/core/xmpp_stream_delegate.h"
#include "chat/socket/pv_socket.h"
#include "chat/srv/rf_srv_resolver.h"
#include "core/log_masking.h"
#include "core/run_loop.h"

namespace pv {


inline constexpr const char* kXMPPStreamErrorDomain = "XMPPStreamErrorDomain";

enum XMPPStreamErrorCode : long {
    XMPPStreamInvalidType = 0,
    XMPPStreamInvalidState = 1,
    XMPPStreamInvalidProperty = 2,
    XMPPStreamInvalidParameter = 3,
    XMPPStreamUnsupportedAction = 4,
};

enum XMPPStreamState : int {
    STATE_DISCONNECTED = 0,
    STATE_RESOLVING_SRV = 1,
    STATE_CONNECTING = 2,
    STATE_OPENING = 3,
    STATE_NEGOTIATING = 4,
    STATE_STARTTLS = 5,
    STATE_REGISTERING = 6,
    STATE_AUTH_1 = 7,
    STATE_AUTH_2 = 8,
    STATE_AUTH_3 = 9,
    STATE_BINDING = 10,
    STATE_START_SESSION = 11,
    STATE_CONNECTED = 12,
};

// Socket tags of the stream's own traffic.
inline constexpr long TAG_WRITE_START = -100;
inline constexpr long TAG_WRITE_STREAM = -101;
inline constexpr long TAG_READ_START = 200;
inline constexpr long TAG_READ_STREAM = 201;

class XMPPStream : private PVSocketDelegate, private XMPPParserDelegate, private RFSRVResolverDelegate {
public:
    // A client stream.
    XMPPStream();
    // A peer-to-peer stream with that own address.
    explicit XMPPStream(const XMPPJID& p2pFrom);
    ~XMPPStream() override;
    XMPPStream(const XMPPStream&) = delete;
    XMPPStream& operator=(const XMPPStream&) = delete;

    void addDelegate(XMPPStreamDelegate* delegate) { multicastDelegate_.addDelegate(delegate); }
    void removeDelegate(const XMPPStreamDelegate* delegate) { multicastDelegate_.removeDelegate(delegate); }

    // Connecting. connect() without a host name starts an SRV look-up and
    // answers false without an error.
    bool connect(Error* error = nullptr);
    bool oldSchoolSecureConnect(Error* error = nullptr);
    bool connectTo(const XMPPJID& remoteJID, const std::string& address, std::uint16_t port, Error* error = nullptr);
    bool connectP2PWithSocket(const std::shared_ptr<PVSocket>& acceptedSocket, Error* error = nullptr);
    bool secureConnection(Error* error = nullptr);
    bool registerWithPassword(const std::string& password, Error* error = nullptr);
    void disconnect();
    void disconnectAfterSending();

    // Authentication.
    bool authenticateWithPassword(const std::string& password, Error* error = nullptr);
    bool authenticateAnonymously(Error* error = nullptr);
    bool supportsStartTLS() const;
    bool supportsInBandRegistration() const;
    bool supportsDigestMD5Authentication() const;
    bool supportsPlainAuthentication() const;
    bool supportsAnonymousAuthentication() const;
    bool supportsDeprecatedDigestAuthentication() const;
    bool supportsDeprecatedPlainAuthentication() const;

    // Sending: in the connected state only (elements are dropped otherwise),
    // except sendElementWithTag, which sends in any state.
    void sendElement(const PVXMLElementPtr& element);
    void sendElement(const XMPPElement& element) { sendElement(element.element()); }
    void sendElementAndNotifyMe(const PVXMLElementPtr& element, std::uint16_t tag);
    void sendElementWithTag(const PVXMLElementPtr& element, long tag);

    // Module registry.
    void registerModule(XMPPModule* module);
    void unregisterModule(XMPPModule* module);
    template <class M>
    void autoAddDelegate(XMPPModuleDelegate* delegate) { autoAddDelegate(delegate, typeid(M), &isKind<M>); }
    template <class M>
    void removeAutoDelegate(XMPPModuleDelegate* delegate) { removeAutoDelegate(delegate, typeid(M), &isKind<M>); }
    void removeAutoDelegateFromAllModules(XMPPModuleDelegate* delegate);
    const MulticastDelegate<XMPPModule>& registeredModules() const { return registeredModules_; }

    static std::string generateUUID();

    // State.
    int state() const { return state_; }
    bool isDisconnected() const { return state_ == STATE_DISCONNECTED; }
    bool isConnected() const { return state_ == STATE_CONNECTED; }
    bool isP2P() const { return flags_ & kP2PMode; }
    bool isP2PInitiator() const { return (flags_ & kP2PMode) && (flags_ & kP2PInitiator); }
    bool isP2PRecipient() const { return (flags_ & kP2PMode) && !(flags_ & kP2PInitiator); }
    // Sending a password readable on the wire (PLAIN, or the legacy login's
    // plain password) over a stream that is not encrypted; off unless set.
    bool allowsPlainTextPasswordWithoutTLS() const { return allowsPlainTextPasswordWithoutTLS_; }
    void setAllowsPlainTextPasswordWithoutTLS(bool allow) { allowsPlainTextPasswordWithoutTLS_ = allow; }
    bool isSecure() const { return flags_ & kIsSecure; }
    bool isAuthenticated() const { return flags_ & kIsAuthenticated; }
    bool resetByteCountPerConnection() const { return flags_ & kResetByteCountPerConnection; }
    void setResetByteCountPerConnection(bool on);

    // Properties.
    const std::string& hostName() const { return hostName_; }
    void setHostName(std::string host) { hostName_ = std::move(host); }
    std::uint16_t hostPort() const { return hostPort_; }
    void setHostPort(std::uint16_t port) { hostPort_ = port; }
    const std::optional<XMPPJID>& myJID() const { return myJID_; }
    void setMyJID(const std::optional<XMPPJID>& jid) { myJID_ = jid; }
    const std::optional<XMPPJID>& remoteJID() const { return remoteJID_; }
    const PVXMLElementPtr& rootElement() const { return rootElement_; }
    float serverXmppStreamVersionNumber() const;
    double keepAliveInterval() const { return keepAliveInterval_; }
    void setKeepAliveInterval(double seconds);
    std::uint64_t numberOfBytesSent() const { return numberOfBytesSent_; }
    std::uint64_t numberOfBytesReceived() const { return numberOfBytesReceived_; }
    const Value& tag() const { return userTag_; }
    void setTag(Value tag) { userTag_ = std::move(tag); }
    RFSRVResolver* srvResolver() const { return srvResolver_.get(); }
    PVSocket* socket() const { return streamSocket_.get(); }

private:
    // SRV resolver delegate.
    void srvResolverDidResolveSRV(RFSRVResolver& resolver) override;
    void srvResolverDidNotResolveSRV(RFSRVResolver& resolver, const Error& error) override;

    enum : std::uint8_t {
        kP2PMode = 0x01,
        kP2PInitiator = 0x02,
        kIsSecure = 0x04,
        kIsAuthenticated = 0x08,
        kResetByteCountPerConnection = 0x10,
    };

    template <class M>
    static bool isKind(XMPPModule* module) { return dynamic_cast<M*>(module) != nullptr; }
    void autoAddDelegate(XMPPModuleDelegate* delegate, std::type_index type, bool (*kind)(XMPPModule*));
    void removeAutoDelegate(XMPPModuleDelegate* delegate, std::type_index type, bool (*kind)(XMPPModule*));

    template <class F>
    void notify(F&& fn) { multicastDelegate_.invoke(std::forward<F>(fn)); }

    void commonInit();
    // Whether a P2P connect may begin now; sets error when not.
    bool canStartP2PConnection(Error* error) const;
    void sendOpeningNegotiation();
    void writeText(const std::string& text, long tag, bool logIt = true);
    void startTLS();
    void setupKeepAliveTimer();
    void keepAlive();
    void readNext(bool opening);
    PVXMLElementPtr features() const;
    void resetAfterDisconnect();

    void handleStreamFeatures();
    void handleStartTLSResponse(const PVXMLElementPtr& response);
    void handleRegistration(const PVXMLElementPtr& response);
    void handleAuth1(const PVXMLElementPtr& response);
    void handleAuth2(const PVXMLElementPtr& response);
    void handleAuth3(const PVXMLElementPtr& response);
    void handleBinding(const PVXMLElementPtr& response);
    void handleStartSessionResponse(const PVXMLElementPtr& response);
    void failAuthentication(const PVXMLElementPtr& response);
    void sendBindRequest(bool withResource);
    void receiveIQ(const PVXMLElementPtr& element);

    // Socket delegate.
    bool onSocketWillConnect(PVSocket&) override;
    void onSocketDidConnectToHost(PVSocket&, const std::string&, std::uint16_t) override;
    void onSocketDidSecure(PVSocket&) override;
    void onSocketDidReadData(PVSocket&, std::string_view, long) override;
    void onSocketDidWriteDataWithTag(PVSocket&, long) override;
    void onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>&) override;
    void onSocketDidDisconnect(PVSocket&) override;

    // Parser delegate.
    void xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr&) override;
    void xmppParserDidReadElement(XMPPParser&, const PVXMLElementPtr&) override;
    void xmppParserDidEnd(XMPPParser&) override;
    void xmppParserDidFail(XMPPParser&, const Error&) override;

    MulticastDelegate<XMPPStreamDelegate> multicastDelegate_;
    int state_ = STATE_DISCONNECTED;
    std::shared_ptr<PVSocket> streamSocket_;
    std::shared_ptr<std::string> socketBuffer_;
    std::uint64_t numberOfBytesSent_ = 0;
    std::uint64_t numberOfBytesReceived_ = 0;
    // What is received is logged as it comes, in pieces: masked across them.
    log::MaskedStream receivedLog_;
    bool allowsPlainTextPasswordWithoutTLS_ = false;
    std::shared_ptr<XMPPParser> parser_;
    std::uint8_t flags_ = 0;
    std::string hostName_;
    std::uint16_t hostPort_ = 5222;
    std::optional<std::string> tempPassword_;
    std::optional<XMPPJID> myJID_;
    std::optional<XMPPJID> remoteJID_;
    PVXMLElementPtr rootElement_;
    double keepAliveInterval_ = 30.0;
    std::shared_ptr<Timer> keepAliveTimer_;
    MulticastDelegate<XMPPModule> registeredModules_;
    std::map<std::type_index, std::unique_ptr<MulticastDelegate<XMPPModuleDelegate>>> autoDelegateDict_;
    Value userTag_;
    std::unique_ptr<RFSRVResolver> srvResolver_;
    RunLoop* loop_;
    std::shared_ptr<bool> alive_;
    std::string connectingAddress_;
    unsigned bindAttempts_ = 0;
};

}  // namespace pv
