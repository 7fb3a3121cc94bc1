/*
 * Negotiates a SOCKS5 bytestream through a proxy with one peer, either as initiator or as target.
 * An initiator walks its proxy candidates with service-discovery queries (items, then info, then
 * the proxy's address), gathers streamhosts, offers them in a set IQ, connects to the one the
 * target names, and asks the proxy to activate. A target connects to each offered streamhost in
 * turn and names the first that works. state_ decides which reply handler runs; replies are
 * matched by discoUUID_ during discovery and by uuid_ afterwards. The shared registry keyed by
 * stream and uuid_ holds each socket until cleanup, and timers and posted calls hold only weak
 * pointers.
 */
#include "chat/extensions/turn_socket.h"

#include <algorithm>
#include <cctype>
#include <ctime>

#include "chat/core/data_xmpp_stream_additions.h"
#include "chat/core/element_xmpp_additions.h"
#include "chat/extensions/current_run_loop.h"
#include "chat/extensions/socks5_messages.h"
#include "chat/extensions/xep_namespaces.h"
#include "core/log.h"

namespace pv {

namespace {

// Upper bound in seconds for the whole negotiation, from start to success or failure.
constexpr double kTotalTimeout = 80.0;
constexpr double kDiscoItemsTimeout = 8.0;
constexpr double kDiscoInfoTimeout = 8.0;
constexpr double kDiscoAddressTimeout = 5.0;
constexpr double kConnectTimeout = 8.0;
constexpr double kReadTimeout = 5.0;
constexpr double kWriteTimeout = -1.0;
// Index sentinel: incrementing it wraps to 0, so the pre-increments in the search loops begin at
// the first element.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

Timer::Duration seconds(double s) {
    return std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(s));
}

// Whole seconds only, taken from std::time.
Date now() { return Date{static_cast<double>(std::time(nullptr))}; }

std::string lowered(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// An absent value never matches.
bool equalsIgnoringCase(const std::optional<std::string>& a, std::string_view b) {
    return a && lowered(*a) == lowered(std::string(b));
}

// The integer is cut to 16 bits, so 70000 would become 4464.
std::uint16_t portOf(const PVXMLElement& streamhost) {
    return static_cast<std::uint16_t>(attributeIntValueForName(streamhost, "port"));
}

std::string hostOf(const PVXMLElement& streamhost, const XMPPJID& proxy) {
    const std::string host = attributeStringValueForName(streamhost, "host").value_or("");
    // A proxy that does not know its own address is reached by its name.
    return host == "0.0.0.0" ? proxy.full() : host;
}

PVXMLElementPtr bytestreamsQuery(const std::string& sid) {
    auto query = elementWithNameXmlns("query", kXEP0065BytestreamsNamespace);
    addAttributeWithName(*query, "sid", sid);
    return query;
}

}  // namespace

std::map<TURNSocket::Key, std::shared_ptr<TURNSocket>>& TURNSocket::existingTurnSockets() {
    // Allocated once and never freed, so it stays usable for the rest of the program. Its shared
    // pointers are what keep a running TURNSocket alive.
    static auto* sockets = new std::map<Key, std::shared_ptr<TURNSocket>>;
    return *sockets;
}

bool TURNSocket::isNewStartTURNRequest(const XMPPStream& stream, const XMPPIQ& iq) {
    auto query = elementForName(*iq, "query", kXEP0065BytestreamsNamespace);
    // mode is matched without regard to case; any other mode, or none, is not a start request.
    if (!query || !equalsIgnoringCase(attributeStringValueForName(*query, "mode"), "tcp")) return false;
    const auto id = iq.elementID();
    // A request without an id counts as new. With an id, it is new only if no socket of this
    // stream is registered under that id.
    return !id || existingTurnSockets().count(Key(&stream, *id)) == 0;
}

// One fixed candidate.
std::vector<std::string> TURNSocket::generateProxyCandidates() { return {"jabber.org"}; }

TURNSocket::TURNSocket(XMPPStream& stream, bool isClient) : isClient_(isClient), xmppStream_(stream) {}

std::shared_ptr<TURNSocket> TURNSocket::createInitiator(XMPPStream& stream, const XMPPJID& toJID,
                                                        std::vector<std::string> proxyCandidates) {
    // The object must be owned by a shared_ptr before performPostInitSetup, which calls
    // shared_from_this.
    std::shared_ptr<TURNSocket> s(new TURNSocket(stream, true));
    s->jid_ = toJID;
    s->uuid_ = XMPPStream::generateUUID();
    s->proxyCandidates_ = std::move(proxyCandidates);
    s->performPostInitSetup();
    return s;
}

std::shared_ptr<TURNSocket> TURNSocket::createTarget(XMPPStream& stream, const XMPPIQ& request) {
    std::shared_ptr<TURNSocket> s(new TURNSocket(stream, false));
    s->jid_ = request.from();
    // The target takes the initiator's IQ id as uuid_, so both sides hash the same stream id and
    // the target's answers carry the request's id.
    s->uuid_ = request.elementID().value_or("");
    // Streamhosts keep the order the request lists them in. Without the query none are kept, and
    // targetConnect fails at once.
    if (auto query = elementForName(*request, "query", kXEP0065BytestreamsNamespace))
        s->streamhosts_ = query->elementsForName(std::string("streamhost"));
    s->performPostInitSetup();
    return s;
}

// An existing entry under the same stream and id is replaced.
void TURNSocket::performPostInitSetup() { existingTurnSockets()[Key(&xmppStream_, uuid_)] = shared_from_this(); }

TURNSocket::~TURNSocket() {
    log::writef(log::Level::Debug, "TURNSocket: dealloc: %p", static_cast<void*>(this));
    if (listening_) xmppStream_.removeDelegate(this);
    if (discoTimer_) discoTimer_->invalidate();
    if (totalTimer_) totalTimer_->invalidate();
    // Only a socket that still reports to this object is closed. One whose delegate has been
    // changed, for example after it was handed over on success, is left alone.
    if (streamSocket_ && streamSocket_->delegate() == this) {
        streamSocket_->setDelegate(nullptr);
        streamSocket_->disconnect();
    }
}

void TURNSocket::start(TURNSocketDelegate* delegate) {
    // Only the first call starts anything.
    if (state_ != STATE_INIT) return;
    delegate_ = delegate;
    // Listening begins before any query is sent, so no reply is missed.
    xmppStream_.addDelegate(this);
    listening_ = true;
    startTime_ = now();
    std::weak_ptr<TURNSocket> weak = weak_from_this();
    // The timer holds a weak pointer and so does not keep the socket alive.
    totalTimer_ = Timer::scheduled(currentRunLoop(), seconds(kTotalTimeout), false, [weak](Timer&) {
        if (auto self = weak.lock()) self->doTotalTimeout();
    });
    if (isClient_)
        queryProxyCandidates();
    else
        targetConnect();
}

void TURNSocket::abort() {
    // Before start there is nothing to stop. Unlike fail, abort does not notify the delegate.
    if (state_ == STATE_INIT) return;
    // cleanup may erase the registry entry, which can be the last owner; self keeps this object
    // alive until abort returns.
    auto self = shared_from_this();
    state_ = STATE_FAILURE;
    cleanup();
}

// ---- discovery ----

void TURNSocket::updateDiscoUUID() { discoUUID_ = XMPPStream::generateUUID(); }

// Each query gets a fresh discoUUID_, so replies and timers that belong to an earlier query no
// longer match and are ignored.
void TURNSocket::sendDiscoQuery(const XMPPJID& to, const char* ns, double timeout, void (TURNSocket::*onTimeout)()) {
    updateDiscoUUID();
    xmppStream_.sendElement(XMPPIQ::iqWithType("get", to, discoUUID_, elementWithNameXmlns("query", ns)));
    // Only one discovery timer runs at a time.
    if (discoTimer_) discoTimer_->invalidate();
    std::weak_ptr<TURNSocket> weak = weak_from_this();
    const std::string uuid = discoUUID_;
    discoTimer_ = Timer::scheduled(currentRunLoop(), seconds(timeout), false, [weak, uuid, onTimeout](Timer&) {
        auto self = weak.lock();
        // Runs the time-out handler only if no newer query has been sent in the meantime.
        if (self && self->discoUUID_ == uuid) (self.get()->*onTimeout)();
    });
}

void TURNSocket::queryProxyCandidates() {
    streamhosts_.clear();
    proxyCandidateIndex_ = kNone;
    queryNextProxyCandidate();
}

void TURNSocket::queryNextProxyCandidate() {
    state_ = STATE_PROXY_DISCO_ITEMS;
    std::optional<XMPPJID> candidate;
    // The loop stops once two streamhosts are gathered or the candidates run out, and it logs and
    // skips strings that are not JIDs. Example: with candidates [bad, x] and no streamhosts, the
    // index wraps to 0, bad fails to parse, and index 1 yields x.
    while (streamhosts_.size() < 2 && !candidate && ++proxyCandidateIndex_ < proxyCandidates_.size()) {
        const std::string& text = proxyCandidates_[proxyCandidateIndex_];
        candidate = XMPPJID::jidWithString(text);
        if (!candidate) log::writef(log::Level::Warning, "Invalid proxy candidate '%s', not a valid JID", text.c_str());
    }
    // Each proxy candidate is asked for its disco items. However its items turn out, control comes
    // back here for the next candidate.
    if (candidate) {
        sendDiscoQuery(*candidate, kXEP0030ItemsNamespace, kDiscoItemsTimeout, &TURNSocket::doDiscoItemsTimeout);
        return;
    }
    // With no candidate left, the gathered streamhosts are offered; with none gathered, the
    // negotiation fails.
    if (!streamhosts_.empty()) {
        std::string list;
        for (auto& s : streamhosts_) list += compactXMLString(*s) + "\n";
        log::writef(log::Level::Debug, "TURNSocket: Streamhosts: \n%s", list.c_str());
        sendRequest();
    } else {
        log::write(log::Level::Warning, "TURNSocket: No proxies found");
        fail();
    }
}

void TURNSocket::processDiscoItemsResponse(const XMPPIQ& iq) {
    // Items whose jid does not parse are dropped. An empty list sends control straight back to the
    // next proxy candidate.
    candidateJIDs_.clear();
    if (auto query = elementForName(*iq, "query", kXEP0030ItemsNamespace))
        for (auto& item : query->elementsForName(std::string("item")))
            if (auto jid = XMPPJID::jidWithString(attributeStringValueForName(*item, "jid")))
                candidateJIDs_.push_back(*jid);
    queryCandidateJIDs();
}

void TURNSocket::queryCandidateJIDs() {
    // Items that look like proxies are asked first.
    for (std::size_t i = 0; i < candidateJIDs_.size(); ++i) {
        // The domain test ignores case. Each match moves to the front, so [a, proxy.b, c, proxy.d]
        // becomes [proxy.b, a, c, proxy.d] and then [proxy.d, proxy.b, a, c]. Items that move
        // shift right past i, so they are not visited again.
        if (lowered(candidateJIDs_[i].domain()).find("proxy") == std::string::npos) continue;
        XMPPJID proxy = candidateJIDs_[i];
        candidateJIDs_.erase(candidateJIDs_.begin() + static_cast<std::ptrdiff_t>(i));
        candidateJIDs_.insert(candidateJIDs_.begin(), proxy);
    }
    std::string list;
    for (auto& j : candidateJIDs_) list += j.full() + "\n";
    log::writef(log::Level::Debug, "TURNSocket: CandidateJIDs: \n%s", list.c_str());
    candidateJIDIndex_ = kNone;
    queryNextCandidateJID();
}

void TURNSocket::queryNextCandidateJID() {
    state_ = STATE_PROXY_DISCO_INFO;
    // Past the last item, discovery moves on to the next proxy candidate.
    if (++candidateJIDIndex_ >= candidateJIDs_.size()) {
        queryNextProxyCandidate();
        return;
    }
    sendDiscoQuery(candidateJIDs_[candidateJIDIndex_], kXEP0030InfoNamespace, kDiscoInfoTimeout,
                   &TURNSocket::doDiscoInfoTimeout);
}

void TURNSocket::processDiscoInfoResponse(const XMPPIQ& iq) {
    bool isProxy = false;
    // Any identity with category proxy and type bytestreams marks the item as a proxy. These
    // comparisons are case-sensitive.
    if (auto query = elementForName(*iq, "query", kXEP0030InfoNamespace))
        for (auto& identity : query->elementsForName(std::string("identity")))
            isProxy = isProxy || (attributeStringValueForName(*identity, "category") == "proxy" &&
                                  attributeStringValueForName(*identity, "type") == "bytestreams");
    // A non-proxy whose domain begins with "proxy" ends the search in this candidate's items and
    // moves to the next candidate. Any other non-proxy leads to the next item.
    if (isProxy) {
        queryProxyAddress();
    } else if (candidateJIDs_[candidateJIDIndex_].domain().rfind("proxy", 0) == 0) {
        queryNextProxyCandidate();
    } else {
        queryNextCandidateJID();
    }
}

void TURNSocket::queryProxyAddress() {
    state_ = STATE_PROXY_DISCO_ADDR;
    sendDiscoQuery(candidateJIDs_[candidateJIDIndex_], kXEP0065BytestreamsNamespace, kDiscoAddressTimeout,
                   &TURNSocket::doDiscoAddressTimeout);
}

void TURNSocket::processDiscoAddressResponse(const XMPPIQ& iq) {
    auto query = elementForName(*iq, "query", kXEP0065BytestreamsNamespace);
    // Only the first streamhost of the reply is considered.
    auto streamhost = query ? elementForName(*query, "streamhost") : nullptr;
    if (streamhost) {
        // It is kept if it has any usable part: a valid jid, a host or a nonzero port. Detaching
        // it lets it outlive the reply it came in.
        const bool any = XMPPJID::jidWithString(attributeStringValueForName(*streamhost, "jid")) ||
                         attributeStringValueForName(*streamhost, "host") || portOf(*streamhost) != 0;
        if (any) {
            streamhost->detach();
            streamhosts_.push_back(streamhost);
        }
    }
    // Whether or not a streamhost was found, the search continues with the next proxy candidate,
    // so each candidate yields at most one streamhost.
    queryNextProxyCandidate();
}

void TURNSocket::doDiscoItemsTimeout() {
    // A timer that fires after the state has moved on does nothing.
    if (state_ != STATE_PROXY_DISCO_ITEMS) return;
    log::write(log::Level::Debug, "TURNSocket: doDiscoItemsTimeout");
    queryNextProxyCandidate();
}

void TURNSocket::doDiscoInfoTimeout() {
    // An info time-out skips this candidate's remaining items and goes to the next proxy
    // candidate.
    if (state_ != STATE_PROXY_DISCO_INFO) return;
    log::write(log::Level::Debug, "TURNSocket: doDiscoInfoTimeout");
    queryNextProxyCandidate();
}

void TURNSocket::doDiscoAddressTimeout() {
    if (state_ != STATE_PROXY_DISCO_ADDR) return;
    log::write(log::Level::Debug, "TURNSocket: doDiscoAddressTimeout");
    queryNextProxyCandidate();
}

// ---- negotiation ----

void TURNSocket::sendRequest() {
    // The request carries uuid_ both as sid and as IQ id, so the target's reply is routed by uuid_
    // in STATE_REQUEST_SENT.
    auto query = bytestreamsQuery(uuid_);
    addAttributeWithName(*query, "mode", "tcp");
    // Copies are sent, so the gathered streamhosts stay owned by streamhosts_.
    for (auto& s : streamhosts_) query->addChild(s->copy());
    xmppStream_.sendElement(XMPPIQ::iqWithType("set", jid_, uuid_, query));
    state_ = STATE_REQUEST_SENT;
}

void TURNSocket::takeStreamhost(const PVXMLElement& streamhost) {
    proxyJID_ = XMPPJID::jidWithString(attributeStringValueForName(streamhost, "jid"));
    // With a valid jid, the host goes through hostOf. Without one, the raw host attribute is kept
    // and proxyJID_ stays empty, which callers treat as unusable.
    proxyHost_ = proxyJID_ ? std::optional<std::string>(hostOf(streamhost, *proxyJID_))
                           : attributeStringValueForName(streamhost, "host");
    proxyPort_ = portOf(streamhost);
}

void TURNSocket::processRequestResponse(const XMPPIQ& iq) {
    auto query = elementForName(*iq, "query", kXEP0065BytestreamsNamespace);
    auto used = query ? elementForName(*query, "streamhost-used") : nullptr;
    const auto usedJID = used ? attributeStringValueForName(*used, "jid") : std::nullopt;
    // Only the first streamhost whose jid attribute equals the reported one is tried. A missing
    // streamhost-used, no match, or a jid that does not parse ends in failure.
    if (usedJID) {
        for (auto& s : streamhosts_) {
            if (attributeStringValueForName(*s, "jid") != usedJID) continue;
            takeStreamhost(*s);
            if (proxyJID_) {
                initiatorConnect();
                return;
            }
            break;
        }
    }
    fail();
}

void TURNSocket::initiatorConnect() {
    state_ = STATE_INITIATOR_CONNECT;
    streamSocket_ = PVSocket::create(this);
    log::writef(log::Level::Debug, "TURNSocket: initiatorConnect: %s(%s:%hu)", proxyJID_->full().c_str(),
                proxyHost_.value_or("").c_str(), proxyPort_);
    Error error;
    // A synchronous error fails at once. Otherwise the outcome arrives through
    // onSocketDidConnectToHost or onSocketDidDisconnect.
    if (!streamSocket_->connectToHost(proxyHost_.value_or(""), proxyPort_, kConnectTimeout, &error)) {
        log::writef(log::Level::Warning, "TURNSocket: initiatorConnect: err: %s", error.localizedDescription().c_str());
        fail();
    }
}

void TURNSocket::targetConnect() {
    log::write(log::Level::Debug, "TURNSocket: targetConnect");
    state_ = STATE_TARGET_CONNECT;
    streamhostIndex_ = kNone;
    targetNextConnect();
}

void TURNSocket::targetNextConnect() {
    log::write(log::Level::Debug, "TURNSocket: targetNextConnect");
    // The index persists between calls, so after a failed attempt onSocketDidDisconnect resumes
    // here at the next streamhost.
    while (++streamhostIndex_ < streamhosts_.size()) {
        takeStreamhost(*streamhosts_[streamhostIndex_]);
        if (!proxyJID_) {
            // Without the proxy's address nobody could be told which one was used.
            log::write(log::Level::Warning, "TURNSocket: targetNextConnect: streamhost without a valid jid");
            continue;
        }
        // One socket is created and then reused for every streamhost.
        if (!streamSocket_) streamSocket_ = PVSocket::create(this);
        log::writef(log::Level::Debug, "TURNSocket: targetNextConnect: %s(%s:%hu)", proxyJID_->full().c_str(),
                    proxyHost_.value_or("").c_str(), proxyPort_);
        Error error;
        // A true result only means the attempt has started; the outcome comes through the socket
        // callbacks.
        if (streamSocket_->connectToHost(proxyHost_.value_or(""), proxyPort_, kConnectTimeout, &error)) return;
        log::writef(log::Level::Warning, "TURNSocket: targetNextConnect: err: %s", error.localizedDescription().c_str());
    }
    // Once every streamhost has been tried, the initiator gets an item-not-found error with code
    // 404, and then the delegate hears of the failure.
    sendError();
    fail();
}

void TURNSocket::sendReply() {
    auto used = PVXMLNode::elementWithName("streamhost-used");
    // proxyJID_ is set here, because targetNextConnect only connects when it is.
    addAttributeWithName(*used, "jid", proxyJID_->full());
    auto query = bytestreamsQuery(uuid_);
    query->addChild(used);
    // A result under the initiator's request id, naming the proxy that worked.
    xmppStream_.sendElement(XMPPIQ::iqWithType("result", jid_, uuid_, query));
}

void TURNSocket::sendError() {
    auto error = PVXMLNode::elementWithName("error");
    addAttributeWithName(*error, "code", "404");
    addAttributeWithName(*error, "type", "cancel");
    error->addChild(elementWithNameXmlns("item-not-found", kXMPPStanzasNamespace));
    xmppStream_.sendElement(XMPPIQ::iqWithType("error", jid_, uuid_, error));
}

void TURNSocket::sendActivate() {
    auto query = bytestreamsQuery(uuid_);
    // The activate element names the target's full JID. It is sent to the proxy with id uuid_, so
    // its reply is routed in STATE_ACTIVATE_SENT.
    query->addChild(PVXMLNode::elementWithName("activate", jid_ ? jid_->full() : std::string()));
    xmppStream_.sendElement(XMPPIQ::iqWithType("set", proxyJID_, uuid_, query));
    state_ = STATE_ACTIVATE_SENT;
}

void TURNSocket::processActivateResponse(const XMPPIQ& iq) {
    // The type is compared ignoring case; an error or any other type fails.
    if (equalsIgnoringCase(attributeStringValueForName(*iq, "type"), "result"))
        succeed();
    else
        fail();
}

// ---- SOCKS5 ----

void TURNSocket::onSocketDidConnectToHost(PVSocket& sock, const std::string& host, std::uint16_t port) {
    // Keeps this object alive if a callback it triggers drops the last registry reference.
    auto self = shared_from_this();
    log::writef(log::Level::Debug, "TURNSocket: onSocket:didConnectToHost:%s port:%hu", host.c_str(), port);
    const std::string greeting = socks5::greeting();
    log::writef(log::Level::Debug, "TURNSocket: SOCKS_OPEN: %s", hexStringValue(greeting).c_str());
    // The greeting is the bytes five, one, zero, and the two-byte method reply comes back tagged
    // SOCKS_OPEN.
    sock.writeData(greeting, kWriteTimeout, SOCKS_OPEN);
    sock.readDataToLength(socks5::kMethodReplyLength, kReadTimeout, SOCKS_OPEN);
}

void TURNSocket::socksConnect() {
    const std::string me = xmppStream_.myJID() ? xmppStream_.myJID()->full() : std::string();
    const std::string other = jid_ ? jid_->full() : std::string();
    // Both sides must hash the same initiator and target order, so isClient_ swaps the roles. A
    // missing JID hashes as an empty string.
    const std::string& initiator = isClient_ ? me : other;
    const std::string& target = isClient_ ? other : me;
    log::writef(log::Level::Debug, "TURNSocket: hashMe : %s%s%s", uuid_.c_str(), initiator.c_str(), target.c_str());
    socksDestination_ = socks5::destinationAddress(uuid_, initiator, target);
    log::writef(log::Level::Debug, "TURNSocket: hash   : %s", socksDestination_.c_str());
    const std::string request = socks5::connectRequest(socksDestination_);
    log::writef(log::Level::Debug, "TURNSocket: SOCKS_CONNECT: %s", hexStringValue(request).c_str());
    streamSocket_->writeData(request, kWriteTimeout, SOCKS_CONNECT);
    // Only the five-byte head is read first, because its address type and length decide how many
    // bytes follow.
    streamSocket_->readDataToLength(socks5::kConnectReplyHeadLength, kReadTimeout, SOCKS_CONNECT_REPLY_1);
}

void TURNSocket::onSocketDidReadData(PVSocket& sock, std::string_view data, long tag) {
    auto self = shared_from_this();
    log::write(log::Level::Debug, "TURNSocket: onSocket:didReadData:withTag:");
    // Reads from any socket other than the current one are ignored.
    if (&sock != streamSocket_.get()) return;
    if (tag == SOCKS_OPEN) {
        log::writef(log::Level::Debug, "TURNSocket: SOCKS_OPEN: ver(%o) mtd(%o)", data.size() > 0 ? data[0] & 0xFF : 0,
                    data.size() > 1 ? data[1] & 0xFF : 0);
        // A refused method closes the socket. onSocketDidDisconnect then tries the next streamhost
        // as target, or fails as initiator.
        if (socks5::methodReplyAccepted(data))
            socksConnect();
        else
            sock.disconnect();
    } else if (tag == SOCKS_CONNECT_REPLY_1) {
        log::writef(log::Level::Debug, "TURNSocket: SOCKS_CONNECT_REPLY_1: %s", hexStringValue(data).c_str());
        const auto remainder = socks5::connectReplyRemainder(data);
        if (!remainder) {
            log::write(log::Level::Warning, "TURNSocket: connect reply refused (version, failure or unknown atyp)");
            sock.disconnect();
            return;
        }
        // The head is kept so the second read can be checked against it.
        socksReplyHead_ = std::string(data);
        sock.readDataToLength(*remainder, kReadTimeout, SOCKS_CONNECT_REPLY_2);
    } else if (tag == SOCKS_CONNECT_REPLY_2) {
        log::writef(log::Level::Debug, "TURNSocket: SOCKS_CONNECT_REPLY_2: %s", hexStringValue(data).c_str());
        // A proxy that connected us to another stream than the one asked for is not used.
        if (!socks5::connectReplyNamesDestination(socksReplyHead_, data, socksDestination_)) {
            log::write(log::Level::Warning, "TURNSocket: connect reply names another destination");
            sock.disconnect();
            return;
        }
        // The initiator is not done until the proxy confirms activation. The target answers the
        // initiator and succeeds straight away.
        if (isClient_) {
            sendActivate();
        } else {
            sendReply();
            succeed();
        }
    }
}

void TURNSocket::onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>& error) {
    log::writef(log::Level::Debug, "TURNSocket: onSocket:willDisconnectWithError: %s",
                error ? error->localizedDescription().c_str() : "(null)");
}

void TURNSocket::onSocketDidDisconnect(PVSocket& sock) {
    auto self = shared_from_this();
    log::write(log::Level::Debug, "TURNSocket: onSocketDidDisconnect:");
    if (&sock != streamSocket_.get()) return;
    // In any other state, including after success, the disconnect is ignored.
    if (state_ == STATE_TARGET_CONNECT) {
        // The next proxy once the socket has finished closing.
        std::weak_ptr<TURNSocket> weak = self;
        currentRunLoop().post([weak] {
            // The state is checked again because the negotiation may have ended before the posted
            // call runs.
            if (auto s = weak.lock(); s && s->state_ == STATE_TARGET_CONNECT) s->targetNextConnect();
        });
    } else if (state_ == STATE_INITIATOR_CONNECT)
        fail();
}

// ---- outcome ----

void TURNSocket::succeed() {
    log::write(log::Level::Info, "TURNSocket: SUCCESS");
    // The state is set before the delegate is called, so calls made from inside it see the
    // finished state.
    finishTime_ = now();
    state_ = STATE_DONE;
    auto self = shared_from_this();
    // The delegate gets the connected socket, and self keeps this object alive through cleanup's
    // registry removal.
    if (delegate_) delegate_->turnSocketDidSucceed(*this, streamSocket_);
    cleanup();
}

void TURNSocket::fail() {
    log::write(log::Level::Info, "TURNSocket: FAILURE");
    finishTime_ = now();
    state_ = STATE_FAILURE;
    auto self = shared_from_this();
    if (delegate_) delegate_->turnSocketDidFail(*this);
    cleanup();
}

void TURNSocket::cleanup() {
    log::write(log::Level::Debug, "TURNSocket: cleanup");
    if (listening_) xmppStream_.removeDelegate(this);
    listening_ = false;
    if (discoTimer_) discoTimer_->invalidate();
    if (totalTimer_) totalTimer_->invalidate();
    auto& all = existingTurnSockets();
    // The entry is erased only if it is this object, since another socket may have taken the same
    // stream and id.
    if (auto it = all.find(Key(&xmppStream_, uuid_)); it != all.end() && it->second.get() == this) all.erase(it);
}

void TURNSocket::doTotalTimeout() {
    // A time-out after success or failure does nothing.
    if (state_ != STATE_DONE && state_ != STATE_FAILURE) fail();
}

bool TURNSocket::xmppStreamDidReceiveIQ(XMPPStream&, const XMPPIQ& iq) {
    const auto id = iq.elementID();
    if (!id) return false;
    // Relies on the state order: replies in states up to STATE_PROXY_DISCO_ADDR carry discoUUID_,
    // and later ones carry uuid_.
    const bool discovery = state_ <= STATE_PROXY_DISCO_ADDR;
    if (*id != (discovery ? discoUUID_ : uuid_)) return false;
    auto self = shared_from_this();
    log::writef(log::Level::Debug, "xmppStream:didReceiveIQ: state(%i)", state_);
    switch (state_) {
        case STATE_PROXY_DISCO_ITEMS: processDiscoItemsResponse(iq); break;
        case STATE_PROXY_DISCO_INFO: processDiscoInfoResponse(iq); break;
        case STATE_PROXY_DISCO_ADDR: processDiscoAddressResponse(iq); break;
        case STATE_REQUEST_SENT: processRequestResponse(iq); break;
        case STATE_ACTIVATE_SENT: processActivateResponse(iq); break;
        default: break;
    }
    // Any IQ with the matching id is claimed, even in a state that has no handler for it.
    return true;
}

}  // namespace pv
