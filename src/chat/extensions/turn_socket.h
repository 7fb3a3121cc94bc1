// A TCP byte stream between two XMPP entities through a SOCKS5 bytestream
// proxy (XEP-0065), negotiated over the XMPP stream. The initiator finds
// proxies by service discovery, offers them to the target, connects to the
// one the target chose and asks the proxy to activate the stream; the
// target connects to the offered proxies in turn and says which one it
// used. On success the delegate gets the connected socket.
//
// A started object keeps itself alive until it succeeds, fails or is
// aborted. The stream must outlive it: abort() every bytestream of a stream
// before destroying the stream.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "chat/core/xmpp_stream.h"
#include "chat/socket/pv_socket.h"

namespace pv {

class TURNSocket;

class TURNSocketDelegate {
public:
    virtual ~TURNSocketDelegate() = default;
    // A delegate that keeps the socket makes itself the socket's delegate.
    virtual void turnSocketDidSucceed(TURNSocket&, const std::shared_ptr<PVSocket>&) {}
    virtual void turnSocketDidFail(TURNSocket&) {}
};

enum TURNSocketState : int {
    STATE_INIT = 0,
    STATE_PROXY_DISCO_ITEMS = 10,
    STATE_PROXY_DISCO_INFO = 11,
    STATE_PROXY_DISCO_ADDR = 12,
    STATE_REQUEST_SENT = 13,
    STATE_INITIATOR_CONNECT = 14,
    STATE_ACTIVATE_SENT = 15,
    STATE_TARGET_CONNECT = 20,
    STATE_DONE = 30,
    STATE_FAILURE = -1,
};

class TURNSocket : public std::enable_shared_from_this<TURNSocket>, private XMPPStreamDelegate, private PVSocketDelegate {
public:
    // Socket tags.
    static constexpr long SOCKS_OPEN = 101;
    static constexpr long SOCKS_CONNECT = 102;
    static constexpr long SOCKS_CONNECT_REPLY_1 = 103;
    static constexpr long SOCKS_CONNECT_REPLY_2 = 104;

    // A bytestream request in TCP mode whose id no living object of that
    // stream has (streams of one process keep their bytestreams apart).
    static bool isNewStartTURNRequest(const XMPPStream& stream, const XMPPIQ& iq);
    // The servers asked for proxies when none are given.
    static std::vector<std::string> generateProxyCandidates();

    // The initiator towards the target address.
    static std::shared_ptr<TURNSocket> createInitiator(XMPPStream& stream, const XMPPJID& toJID,
                                                       std::vector<std::string> proxyCandidates = generateProxyCandidates());
    // The target of an incoming request.
    static std::shared_ptr<TURNSocket> createTarget(XMPPStream& stream, const XMPPIQ& incomingTURNRequest);
    ~TURNSocket() override;
    TURNSocket(const TURNSocket&) = delete;
    TURNSocket& operator=(const TURNSocket&) = delete;

    // Only once, from the initial state.
    void start(TURNSocketDelegate* delegate);
    // Ends a started negotiation without telling the delegate.
    void abort();

    bool isClient() const { return isClient_; }
    int state() const { return state_; }
    const std::string& uuid() const { return uuid_; }
    const std::optional<XMPPJID>& jid() const { return jid_; }
    const std::vector<std::string>& proxyCandidates() const { return proxyCandidates_; }
    // The streamhosts found (initiator) or offered (target).
    const std::vector<PVXMLElementPtr>& streamhosts() const { return streamhosts_; }
    const std::optional<XMPPJID>& proxyJID() const { return proxyJID_; }
    const std::optional<std::string>& proxyHost() const { return proxyHost_; }
    std::uint16_t proxyPort() const { return proxyPort_; }

private:
    TURNSocket(XMPPStream& stream, bool isClient);
    void performPostInitSetup();
    using Key = std::pair<const XMPPStream*, std::string>;
    static std::map<Key, std::shared_ptr<TURNSocket>>& existingTurnSockets();

    // Discovery (initiator).
    void updateDiscoUUID();
    void sendDiscoQuery(const XMPPJID& to, const char* ns, double timeout, void (TURNSocket::*onTimeout)());
    void queryProxyCandidates();
    void queryNextProxyCandidate();
    void processDiscoItemsResponse(const XMPPIQ& iq);
    void queryCandidateJIDs();
    void queryNextCandidateJID();
    void processDiscoInfoResponse(const XMPPIQ& iq);
    void queryProxyAddress();
    void processDiscoAddressResponse(const XMPPIQ& iq);
    void doDiscoItemsTimeout();
    void doDiscoInfoTimeout();
    void doDiscoAddressTimeout();

    // Negotiation.
    void sendRequest();
    void processRequestResponse(const XMPPIQ& iq);
    void initiatorConnect();
    void targetConnect();
    void targetNextConnect();
    void takeStreamhost(const PVXMLElement& streamhost);
    void sendReply();
    void sendError();
    void sendActivate();
    void processActivateResponse(const XMPPIQ& iq);
    void socksConnect();

    void succeed();
    void fail();
    void cleanup();
    void doTotalTimeout();

    bool xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ&) override;
    void onSocketDidConnectToHost(PVSocket&, const std::string&, std::uint16_t) override;
    void onSocketDidReadData(PVSocket&, std::string_view, long) override;
    void onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>&) override;
    void onSocketDidDisconnect(PVSocket&) override;

    int state_ = STATE_INIT;
    bool isClient_;
    XMPPStream& xmppStream_;
    std::optional<XMPPJID> jid_;
    std::string uuid_;
    TURNSocketDelegate* delegate_ = nullptr;
    std::string discoUUID_;
    std::shared_ptr<Timer> discoTimer_;
    std::shared_ptr<Timer> totalTimer_;
    std::vector<std::string> proxyCandidates_;
    std::size_t proxyCandidateIndex_ = static_cast<std::size_t>(-1);
    std::vector<XMPPJID> candidateJIDs_;
    std::size_t candidateJIDIndex_ = static_cast<std::size_t>(-1);
    std::vector<PVXMLElementPtr> streamhosts_;
    std::size_t streamhostIndex_ = static_cast<std::size_t>(-1);
    std::optional<XMPPJID> proxyJID_;
    std::optional<std::string> proxyHost_;
    std::uint16_t proxyPort_ = 0;
    std::shared_ptr<PVSocket> streamSocket_;
    std::string socksDestination_;
    std::string socksReplyHead_;
    std::optional<Date> startTime_;
    std::optional<Date> finishTime_;
    bool listening_ = false;
};

}  // namespace pv
