// Connection, negotiation, keep-alive and disconnection of the XMPP stream.
#include "chat/core/xmpp_stream.h"

#include <cstdlib>

#include "chat/core/element_xmpp_additions.h"
#include "core/crypto.h"
#include "core/log.h"

namespace pv {

namespace {
// Seconds allowed for the opening read and for each write.
constexpr double kTimeout = 10.0;
// Each read asks for at most this many bytes.
constexpr std::size_t kReadBufferSize = 512;
// Namespaces matched against the server's features and used in the requests built below.
constexpr const char* kStreamsNS = "http://etherx.jabber.org/streams";
constexpr const char* kTLSNS = "urn:ietf:params:xml:ns:xmpp-tls";
constexpr const char* kBindNS = "urn:ietf:params:xml:ns:xmpp-bind";
constexpr const char* kSessionNS = "urn:ietf:params:xml:ns:xmpp-session";
constexpr const char* kRegisterFeatureNS = "http://jabber.org/features/iq-register";
// A server that keeps refusing the resource gets this many new requests.
constexpr unsigned kMaxBindAttempts = 5;

// Builds an error in the stream's own domain.
Error streamError(long code, const char* text) { return Error::make(kXMPPStreamErrorDomain, code, text); }
}  // namespace

// A client stream gets its socket at once; a P2P stream gets one only from connectTo or
// connectP2PWithSocket.
XMPPStream::XMPPStream() {
    commonInit();
    streamSocket_ = PVSocket::create(this);
}

XMPPStream::XMPPStream(const XMPPJID& p2pFrom) {
    commonInit();
    myJID_ = p2pFrom;
    // The flags are replaced, not added to, so a P2P stream starts with P2P mode alone.
    flags_ = kP2PMode;
}

void XMPPStream::commonInit() {
    // Timers run on the current loop, or on the main loop when there is none.
    loop_ = RunLoop::current() ? RunLoop::current() : &RunLoop::main();
    parser_ = XMPPParser::create(this);
    // alive_ turns false when the stream is destroyed. Code that calls delegates keeps a copy and
    // checks it afterwards, because a delegate may destroy the stream meanwhile.
    alive_ = std::make_shared<bool>(true);
}

XMPPStream::~XMPPStream() {
    *alive_ = false;
    multicastDelegate_.removeAllDelegates();
    if (streamSocket_) {
        streamSocket_->setDelegate(nullptr);
        streamSocket_->disconnect();
    }
    if (parser_) parser_->setDelegate(nullptr);
    if (keepAliveTimer_) keepAliveTimer_->invalidate();
    srvResolver_.reset();
}

std::string XMPPStream::generateUUID() { return crypto::uuidString(); }

void XMPPStream::setResetByteCountPerConnection(bool on) {
    if (on)
        flags_ |= kResetByteCountPerConnection;
    else
        flags_ &= ~kResetByteCountPerConnection;
}

// Returns 0 without a root or a version attribute; version='1.0' gives 1.0.
float XMPPStream::serverXmppStreamVersionNumber() const {
    if (!rootElement_) return 0.0f;
    return attributeFloatValueForName(*rootElement_, "version", 0.0f);
}

// Returns the first element among the stored root's children, or null when there is no root or no
// element child.
PVXMLElementPtr XMPPStream::features() const {
    if (!rootElement_) return nullptr;
    for (auto& c : rootElement_->children())
        if (c->kind() == PVXMLElementKind) return std::static_pointer_cast<PVXMLElement>(c);
    return nullptr;
}

// ---- connecting ----

bool XMPPStream::connect(Error* error) {
    // Any state from STATE_CONNECTING on in the enum's order counts as busy.
    if (state_ >= STATE_CONNECTING) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Attempting to connect while already connected or connecting.");
        return false;
    }
    if (isP2P()) {
        if (error)
            *error = streamError(XMPPStreamInvalidType,
                                 "P2P streams must use either connectTo:withAddress: or connectP2PWithSocket:.");
        return false;
    }
    if (!myJID_) {
        if (error) *error = streamError(XMPPStreamInvalidProperty, "You must set myJID before calling connect.");
        return false;
    }
    // Delegates hear of the attempt before either path, the direct connection or the SRV look-up.
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillConnect(*this); });
    if (!hostName_.empty()) {
        // The state is set before connectToHost, so socket callbacks already see STATE_CONNECTING.
        state_ = STATE_CONNECTING;
        if (!streamSocket_) streamSocket_ = PVSocket::create(this);
        if (!streamSocket_->connectToHost(hostName_, hostPort_, error)) {
            // A failed start rolls the state back, so connect can be called again.
            state_ = STATE_DISCONNECTED;
            return false;
        }
        if (flags_ & kResetByteCountPerConnection) numberOfBytesSent_ = numberOfBytesReceived_ = 0;
        // Masking starts fresh, so a secret cut off at the end of the last connection does not
        // affect this one.
        receivedLog_ = log::MaskedStream();
        return true;
    }
    // Without a host name the SRV look-up runs, and connect returns false with error untouched.
    // Success comes later through srvResolverDidResolveSRV, which calls connect again with a host
    // set.
    state_ = STATE_RESOLVING_SRV;
    srvResolver_.reset();
    srvResolver_ = RFSRVResolver::resolveWithStream(*this, this);
    return false;
}

void XMPPStream::srvResolverDidResolveSRV(RFSRVResolver& resolver) {
    const Array results = resolver.results();
    std::optional<Error> lastError;
    // Targets are tried in the resolver's order until one connection starts.
    for (const Value& result : results) {
        const Value& target = result[kSRVResolverTarget];
        // Never an empty host: connect() would start another look-up from
        // inside this one's callback.
        if (!target.isString() || target.string().empty()) continue;
        hostName_ = target.string();
        // The port is cut to 16 bits.
        hostPort_ = static_cast<std::uint16_t>(result[kSRVResolverPort].toInt64());
        // A failed attempt leaves STATE_DISCONNECTED, so each target starts again from the look-up
        // state.
        state_ = STATE_RESOLVING_SRV;
        Error error;
        if (connect(&error)) return;
        lastError = error;
        // An error in the stream's own domain (a wrong state or property) would repeat for every
        // target, so the loop stops; a socket error moves on to the next target.
        if (error.domain == kXMPPStreamErrorDomain) break;
    }
    log::writef(log::Level::Warning, "Error connecting: %s",
                lastError ? lastError->localizedDescription().c_str() : "(null)");
    // With no usable target at all, the failure is reported as no such record.
    srvResolverDidNotResolveSRV(resolver, lastError.value_or(Error{kRFSRVResolverErrorDomain, kDNSServiceErr_NoSuchRecord, {}}));
}

void XMPPStream::srvResolverDidNotResolveSRV(RFSRVResolver&, const Error& error) {
    // Told once; the stream can connect again.
    state_ = STATE_DISCONNECTED;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidNotConnect(*this, error); });
}

bool XMPPStream::oldSchoolSecureConnect(Error* error) {
    // The flag is set before connecting, so onSocketDidConnectToHost starts TLS before the first
    // byte is sent.
    flags_ |= kIsSecure;
    return connect(error);
}

bool XMPPStream::canStartP2PConnection(Error* error) const {
    // P2P may start only from STATE_DISCONNECTED, a stricter test than the one in connect.
    if (state_ != STATE_DISCONNECTED) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Attempting to connect while already connected or connecting.");
        return false;
    }
    if (!isP2P()) {
        if (error) *error = streamError(XMPPStreamInvalidType, "Non P2P streams must use the connect: method");
        return false;
    }
    return true;
}

bool XMPPStream::connectTo(const XMPPJID& remote, const std::string& address, std::uint16_t port, Error* error) {
    if (!canStartP2PConnection(error)) return false;
    // Marks this end as the one that dialled.
    flags_ |= kP2PInitiator;
    remoteJID_ = remote;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillConnect(*this); });
    state_ = STATE_CONNECTING;
    // Each call replaces any earlier socket with a new one.
    streamSocket_ = PVSocket::create(this);
    if (!streamSocket_->connectToAddress(address, port, error)) {
        state_ = STATE_DISCONNECTED;
        return false;
    }
    if (flags_ & kResetByteCountPerConnection) numberOfBytesSent_ = numberOfBytesReceived_ = 0;
    return true;
}

bool XMPPStream::connectP2PWithSocket(const std::shared_ptr<PVSocket>& accepted, Error* error) {
    if (!canStartP2PConnection(error)) return false;
    if (!accepted) {
        if (error) *error = streamError(XMPPStreamInvalidParameter, "Parameter acceptedSocket is nil.");
        return false;
    }
    flags_ &= ~kP2PInitiator;
    streamSocket_ = accepted;
    streamSocket_->setDelegate(this);
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillConnect(*this); });
    state_ = STATE_CONNECTING;
    if (flags_ & kResetByteCountPerConnection) numberOfBytesSent_ = numberOfBytesReceived_ = 0;
    // The accepted socket may already be connected, so negotiation starts here instead of waiting
    // for onSocketDidConnectToHost.
    if (streamSocket_->isConnected()) {
        sendOpeningNegotiation();
        readNext(true);
    }
    return true;
}

bool XMPPStream::onSocketWillConnect(PVSocket& socket) {
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamSocketWillConnect(*this, socket); });
    return true;
}

void XMPPStream::onSocketDidConnectToHost(PVSocket&, const std::string&, std::uint16_t) {
    // A delegate told of the negotiation may destroy the stream, so alive is checked before
    // reading.
    auto alive = alive_;
    // On an old-school secure connection TLS starts first, so even the header goes encrypted.
    if (flags_ & kIsSecure) startTLS();
    sendOpeningNegotiation();
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidStartNegotiation(*this); });
    if (!*alive) return;
    readNext(true);
}

void XMPPStream::readNext(bool opening) {
    if (!streamSocket_) return;
    // One buffer is reused by every read and is brought back to 512 bytes if anything changed its
    // size.
    if (!socketBuffer_) socketBuffer_ = std::make_shared<std::string>(kReadBufferSize, '\0');
    if (socketBuffer_->size() != kReadBufferSize) socketBuffer_->assign(kReadBufferSize, '\0');
    // The opening read times out after kTimeout; stream reads (timeout -1) wait without limit.
    streamSocket_->readDataWithTimeout(opening ? kTimeout : -1.0, socketBuffer_, 0, kReadBufferSize,
                                       opening ? TAG_READ_START : TAG_READ_STREAM);
}

void XMPPStream::writeText(const std::string& text, long tag, bool logIt) {
    // Without a socket nothing is sent or counted.
    if (!streamSocket_) return;
    if (logIt) log::writef(log::Level::Info, "SEND: %s", log::masked(text).c_str());
    // Bytes count when queued, not when written.
    numberOfBytesSent_ += text.size();
    streamSocket_->writeData(text, kTimeout, tag);
}

void XMPPStream::sendOpeningNegotiation() {
    // STATE_CONNECTING means this is the first header on the connection, so the XML declaration
    // goes first and an existing parser is kept.
    if (state_ == STATE_CONNECTING) {
        writeText("<?xml version='1.0'?>", TAG_WRITE_START);
        // resetAfterDisconnect may have released the parser.
        if (!parser_) parser_ = XMPPParser::create(this);
    } else {
        // A restart after TLS or authentication: a fresh parser for the new stream.
        if (parser_) parser_->setDelegate(nullptr);
        parser_ = XMPPParser::create(this);
    }
    std::string header;
    if (isP2P()) {
        std::string from = myJID_ ? myJID_->bare() : std::string();
        std::string to = remoteJID_ ? remoteJID_->bare() : std::string();
        header = std::string("<stream:stream xmlns='jabber:client' xmlns:stream='") + kStreamsNS + "' version='1.0'";
        if (myJID_) header += " from='" + from + "'";
        if (remoteJID_) header += " to='" + to + "'";
        header += ">";
    } else if (myJID_) {
        header = std::string("<stream:stream xmlns='jabber:client' xmlns:stream='") + kStreamsNS +
                 "' version='1.0' to='" + myJID_->domain() + "'>";
    } else if (!hostName_.empty()) {
        header = std::string("<stream:stream xmlns='jabber:client' xmlns:stream='") + kStreamsNS +
                 "' version='1.0' to='" + hostName_ + "'>";
    } else {
        header = std::string("<stream:stream xmlns='jabber:client' xmlns:stream='") + kStreamsNS + "' version='1.0'>";
    }
    writeText(header, TAG_WRITE_START);
    // STATE_OPENING makes the following reads use the timeout until the root arrives.
    state_ = STATE_OPENING;
}

// ---- TLS ----

void XMPPStream::startTLS() {
    Dictionary settings;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillSecureWithSettings(*this, settings); });
    // When no delegate filled in settings, the peer name defaults to the host name.
    if (settings.empty() && !hostName_.empty()) settings.set(kCFStreamSSLPeerName, hostName_);
    if (streamSocket_) streamSocket_->startTLS(settings);
}

void XMPPStream::onSocketDidSecure(PVSocket&) {
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidSecure(*this); });
}

bool XMPPStream::secureConnection(Error* error) {
    if (state_ != STATE_CONNECTED) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Please wait until the stream is connected.");
        return false;
    }
    if (!supportsStartTLS()) {
        if (error) *error = streamError(XMPPStreamUnsupportedAction, "The server does not support startTLS.");
        return false;
    }
    // STATE_STARTTLS marks that a reply to starttls is awaited.
    state_ = STATE_STARTTLS;
    writeText("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", TAG_WRITE_STREAM);
    return true;
}

bool XMPPStream::supportsStartTLS() const {
    // States before STATE_REGISTERING in the enum's order count as having no features yet.
    if (state_ < STATE_REGISTERING) return false;
    auto f = features();
    return f && elementForName(*f, "starttls", kTLSNS);
}

bool XMPPStream::supportsInBandRegistration() const {
    if (state_ < STATE_REGISTERING) return false;
    auto f = features();
    return f && elementForName(*f, "register", kRegisterFeatureNS);
}

// ---- registration ----

bool XMPPStream::registerWithPassword(const std::string& password, Error* error) {
    if (state_ != STATE_CONNECTED) {
        if (error) *error = streamError(XMPPStreamInvalidState, "Please wait until the stream is connected.");
        return false;
    }
    if (!myJID_) {
        if (error)
            *error = streamError(XMPPStreamInvalidProperty, "You must set myJID before calling registerWithPassword:error:.");
        return false;
    }
    if (!supportsInBandRegistration()) {
        if (error) *error = streamError(XMPPStreamUnsupportedAction, "The server does not support in band registration.");
        return false;
    }
    auto query = elementWithNameXmlns("query", "jabber:iq:register");
    // The username is the JID's user part, or empty when there is none.
    query->addChild(PVXMLNode::elementWithName("username", myJID_->user().value_or("")));
    query->addChild(PVXMLNode::elementWithName("password", password));
    auto iq = XMPPIQ::iqWithType("set", std::nullopt, std::nullopt, query);
    const std::string text = compactXMLString(*iq.element());
    // The query is logged by hand with its contents left out, and writeText is told not to log, so
    // the password never reaches the log.
    log::write(log::Level::Info, "SEND: <iq type=\"set\"><query xmlns=\"jabber:iq:register\">...</query></iq>");
    writeText(text, TAG_WRITE_STREAM, false);
    state_ = STATE_REGISTERING;
    return true;
}

void XMPPStream::handleRegistration(const PVXMLElementPtr& response) {
    // Either way the stream goes back to STATE_CONNECTED, so registration can be tried again or
    // login can go on.
    state_ = STATE_CONNECTED;
    // Only type 'error' counts as refusal; any other type counts as success.
    if (attributeStringValueForName(*response, "type") == "error")
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidNotRegister(*this, response); });
    else
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidRegister(*this); });
}

// ---- features, binding, session ----

void XMPPStream::handleStreamFeatures() {
    // TLS comes before binding; with neither offered the stream counts as connected.
    auto f = features();
    if (f) {
        // Whenever offered, not only when required: a peer on the path can
        // strip the requirement, and what follows may carry a password.
        if (!isSecure() && elementForName(*f, "starttls", kTLSNS)) {
            state_ = STATE_STARTTLS;
            writeText("<starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>", TAG_WRITE_STREAM);
            return;
        }
        if (elementForName(*f, "bind", kBindNS)) {
            state_ = STATE_BINDING;
            // The bind retry count starts over with each set of features.
            bindAttempts_ = 0;
            sendBindRequest(true);
            return;
        }
    }
    // The state is set first because setupKeepAliveTimer starts a timer only when connected.
    state_ = STATE_CONNECTED;
    if (!isAuthenticated()) {
        setupKeepAliveTimer();
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidConnect(*this); });
    }
}

void XMPPStream::sendBindRequest(bool withResource) {
    auto bind = elementWithNameXmlns("bind", kBindNS);
    // The resource goes out only when asked for and non-empty; otherwise the server picks one.
    if (withResource && myJID_ && myJID_->resource() && !myJID_->resource()->empty())
        bind->addChild(PVXMLNode::elementWithName("resource", *myJID_->resource()));
    // Servers insist on an id on every request (RFC 6120).
    auto iq = XMPPIQ::iqWithType("set", std::nullopt, generateUUID(), bind);
    writeText(compactXMLString(*iq.element()), TAG_WRITE_STREAM);
}

void XMPPStream::handleStartTLSResponse(const PVXMLElementPtr& response) {
    // Only 'proceed' starts TLS; any other reply closes the connection.
    if (response->name() == "proceed") {
        startTLS();
        // The flag is set after TLS starts, so the next features do not ask for TLS again, and a
        // new header opens the secured stream.
        flags_ |= kIsSecure;
        sendOpeningNegotiation();
    } else {
        disconnect();
    }
}

void XMPPStream::handleBinding(const PVXMLElementPtr& response) {
    auto bind = elementForName(*response, "bind", kBindNS);
    auto jid = bind ? elementForName(*bind, "jid") : nullptr;
    if (jid) {
        // The JID the server bound replaces myJID, including any resource the server chose.
        myJID_ = XMPPJID::jidWithString(jid->stringValue());
        auto f = features();
        // A session is requested only when offered; otherwise authentication is done at once.
        if (f && elementForName(*f, "session", kSessionNS)) {
            auto iq = XMPPIQ::iqWithType("set", std::nullopt, generateUUID(), elementWithNameXmlns("session", kSessionNS));
            writeText(compactXMLString(*iq.element()), TAG_WRITE_STREAM);
            state_ = STATE_START_SESSION;
        } else {
            state_ = STATE_CONNECTED;
            notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidAuthenticate(*this); });
        }
        return;
    }
    // The server refused the resource: let it choose one.
    if (++bindAttempts_ > kMaxBindAttempts) {
        log::write(log::Level::Warning, "The server keeps refusing resource binding; disconnecting");
        disconnect();
        return;
    }
    sendBindRequest(false);
}

void XMPPStream::handleStartSessionResponse(const PVXMLElementPtr& response) {
    state_ = STATE_CONNECTED;
    // Only type 'result' counts as success.
    if (attributeStringValueForName(*response, "type") == "result")
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidAuthenticate(*this); });
    else
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidNotAuthenticate(*this, response); });
}

// ---- keep-alive ----

void XMPPStream::setKeepAliveInterval(double seconds) {
    // The same interval does not rebuild the timer.
    if (keepAliveInterval_ == seconds) return;
    keepAliveInterval_ = seconds;
    setupKeepAliveTimer();
}

void XMPPStream::setupKeepAliveTimer() {
    // The old timer always goes. A new one starts only when connected with a positive interval, so
    // 0 turns keep-alive off.
    if (keepAliveTimer_) {
        keepAliveTimer_->invalidate();
        keepAliveTimer_.reset();
    }
    if (state_ != STATE_CONNECTED || keepAliveInterval_ <= 0.0) return;
    // The timer holds only a weak reference to the flag and calls keepAlive only while the stream
    // still lives.
    std::weak_ptr<bool> alive = alive_;
    auto interval = std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(keepAliveInterval_));
    keepAliveTimer_ = Timer::scheduled(*loop_, interval, true, [this, alive](Timer&) {
        if (auto a = alive.lock(); a && *a) keepAlive();
    });
}

void XMPPStream::keepAlive() {
    // A single space is sent unlogged, and only while connected.
    if (state_ == STATE_CONNECTED) writeText(" ", TAG_WRITE_STREAM, false);
}

// ---- disconnecting ----

void XMPPStream::disconnect() {
    auto alive = alive_;
    // A delegate may destroy the stream when told, so alive is checked before the socket is used.
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWasToldToDisconnect(*this); });
    if (*alive && streamSocket_) streamSocket_->disconnect();
}

void XMPPStream::disconnectAfterSending() {
    auto alive = alive_;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamWasToldToDisconnect(*this); });
    // Pending writes go out before the socket closes.
    if (*alive && streamSocket_) streamSocket_->disconnectAfterWriting();
}

void XMPPStream::onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>& error) {
    // Only a close with an error is passed on here; every close is reported in
    // onSocketDidDisconnect.
    if (error) {
        XMPPStreamError e{nullptr, error};
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveError(*this, e); });
    }
}

void XMPPStream::resetAfterDisconnect() {
    // Per-connection state is cleared. The secure and authenticated flags drop, so the next
    // connection negotiates TLS again. The parser is released, so the next header gets a fresh
    // one.
    state_ = STATE_DISCONNECTED;
    socketBuffer_.reset();
    flags_ &= ~(kIsSecure | kIsAuthenticated);
    if (parser_) {
        parser_->setDelegate(nullptr);
        parser_.reset();
    }
    rootElement_.reset();
    tempPassword_.reset();
    if (keepAliveTimer_) {
        keepAliveTimer_->invalidate();
        keepAliveTimer_.reset();
    }
}

void XMPPStream::onSocketDidDisconnect(PVSocket&) {
    // The reset comes before the notice, so delegates see STATE_DISCONNECTED and may connect
    // again.
    resetAfterDisconnect();
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidDisconnect(*this); });
}

// ---- reading ----

void XMPPStream::onSocketDidReadData(PVSocket& socket, std::string_view data, long) {
    auto alive = alive_;
    // Masked even when not written, so that a piece cut inside a secret is
    // still known as such when the log is turned up.
    const std::string shown = receivedLog_.masked(data);
    log::writef(log::Level::Info, "RECV: %s", shown.c_str());
    // Counted before parsing, whatever the parser does with the bytes.
    numberOfBytesReceived_ += data.size();
    // The bytes view our read buffer, which the next read reuses: parse a copy.
    const std::string chunk(data);
    if (parser_) {
        // The local copy keeps the parser alive even if a callback replaces parser_, as a TLS
        // restart does through sendOpeningNegotiation.
        auto parser = parser_;
        parser->parseData(chunk);
    }
    // A delegate reached through the parser may have destroyed the stream.
    if (!*alive) return;
    // Reading goes on only on the stream's current connected socket, with the opening timeout
    // while the root is still awaited.
    if (socket.isConnected() && streamSocket_.get() == &socket) readNext(state_ == STATE_OPENING);
}

void XMPPStream::onSocketDidWriteDataWithTag(PVSocket&, long tag) {
    // Only tags that fit in 16 bits reach delegates.
    if (tag >= 0 && tag <= 0xFFFF) {
        const auto t = static_cast<std::uint16_t>(tag);
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidSendElementWithTag(*this, t); });
    }
}

void XMPPStream::xmppParserDidReadRoot(XMPPParser&, const PVXMLElementPtr& root) {
    rootElement_ = root;
    if (!isP2P()) {
        // A client stream starts negotiating once the root arrives. A version below 1.0, or none
        // at all (read as 0), gets a legacy login query.
        state_ = STATE_NEGOTIATING;
        if (serverXmppStreamVersionNumber() < 1.0f) {
            // A server from before the standard: ask what its legacy login wants.
            auto iq = XMPPIQ::iqWithType("get", std::nullopt, generateUUID(), elementWithNameXmlns("query", "jabber:iq:auth"));
            writeText(compactXMLString(*iq.element()), TAG_WRITE_STREAM);
        }
        return;
    }
    // The recipient learns the peer from the root's 'from', lets delegates fill its features and
    // sends them. The initiator sends nothing. Both ends then count as connected.
    if (isP2PRecipient()) {
        remoteJID_ = XMPPJID::jidWithString(attributeStringValueForName(*root, "from"));
        auto features = PVXMLNode::elementWithName("stream:features");
        notify([&](XMPPStreamDelegate& d) { d.xmppStreamWillSendP2PFeatures(*this, *features); });
        writeText(compactXMLString(*features), TAG_WRITE_STREAM);
    }
    state_ = STATE_CONNECTED;
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidConnect(*this); });
}

void XMPPStream::xmppParserDidEnd(XMPPParser&) {
    // The end of the peer's stream closes the socket, and the disconnect callbacks follow.
    if (streamSocket_) streamSocket_->disconnect();
}

void XMPPStream::xmppParserDidFail(XMPPParser&, const Error& error) {
    auto alive = alive_;
    XMPPStreamError e{nullptr, error};
    notify([&](XMPPStreamDelegate& d) { d.xmppStreamDidReceiveError(*this, e); });
    // Any parse failure, including an oversized stanza or a refused doctype, closes the connection
    // unless a delegate destroyed the stream.
    if (*alive && streamSocket_) streamSocket_->disconnect();
}

}  // namespace pv
