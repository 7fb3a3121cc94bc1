// The session's exchange on a ready connection: the request's head and body
// out, the answer in, and the one way out when something fails.
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>

#include <algorithm>
#include <stdexcept>

#include "http/http_session.h"

namespace pv {

namespace asio = boost::asio;
using net::errorFromSystem;
using net::streamError;

namespace {

// This is the size of each read from the body stream, and so of each write of the body.
constexpr std::size_t kBodyChunk = 16384;
// This is handed to the response parser as the cap on the answer's head.
constexpr std::uint32_t kHeaderLimit = 128 * 1024;
constexpr std::size_t kFieldLimit = 65535;  // a field's name or value and its two framing bytes

// Header names and values never carry line breaks onto the wire.
char cleanChar(char c) { return c == '\r' || c == '\n' || c == '\0' ? ' ' : c; }

// Only the newly appended part is cleaned. What out already held, such as the line ends written
// before it, is left as it was.
void appendClean(std::string& out, std::string_view s) {
    const std::size_t from = out.size();
    out.append(s);
    for (std::size_t i = from; i < out.size(); ++i) out[i] = cleanChar(out[i]);
}

std::string clean(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    appendClean(out, s);
    return out;
}

// "name: value" and its line end; the value without the blanks (line breaks
// included) around it.
void appendField(std::string& out, std::string_view name, std::string_view value) {
    // The two framing bytes are counted too. A value of 65533 bytes passes (65533 + 2 = 65535),
    // and one of 65534 throws. Nothing here catches the exception, so it leaves requestHead and
    // the constructor.
    if (name.size() + 2 > kFieldLimit) throw std::length_error("field name too large");
    if (value.size() + 2 > kFieldLimit) throw std::length_error("field value too large");
    // Characters that cleanChar would replace count as blanks, so line breaks at the ends are
    // trimmed away rather than turned into spaces. Example: " a\r\nb\r\n" becomes "a  b".
    const auto blank = [](char c) { return c == ' ' || c == '\t' || cleanChar(c) != c; };
    while (!value.empty() && blank(value.front())) value.remove_prefix(1);
    while (!value.empty() && blank(value.back())) value.remove_suffix(1);
    // The name goes out as given. The callers pass fixed names or names already cleaned and
    // stripped in requestHead.
    out.append(name);
    out += ": ";
    appendClean(out, value);
    out += "\r\n";
}

}  // namespace

// The handlers capture shared_from_this, which works only on an object already owned by a
// shared_ptr. create always builds the session that way.
std::shared_ptr<HttpSession> HttpSession::create(RunLoop& loop, Target target, const HttpMessage& request,
                                                 bool persistent, std::shared_ptr<NSInputStream> body,
                                                 Listener& listener, const HttpMessage* tunnelRequest) {
    return std::shared_ptr<HttpSession>(
        new HttpSession(loop, std::move(target), request, persistent, std::move(body), listener, tunnelRequest));
}

HttpSession::HttpSession(RunLoop& loop, Target target, const HttpMessage& request, bool persistent,
                         std::shared_ptr<NSInputStream> body, Listener& listener, const HttpMessage* tunnelRequest)
    : loop_(loop),
      target_(std::move(target)),
      body_(std::move(body)),
      listener_(listener),
      parser_(request.method() == "HEAD", kHeaderLimit),
      lastActivity_(loop.now()) {
    // Proxy-Authorization stays in the request's head only when the proxy reads that head, that
    // is, for plain http through an HTTP proxy. The CONNECT head is built with it kept.
    head_ = requestHead(request, persistent, throughHttpProxy() && !tunnels());
    // The CONNECT leaves the connection open: it becomes the tunnel, or
    // carries the next CONNECT after a refusal.
    if (tunnels()) tunnelHead_ = requestHead(tunnelRequest ? *tunnelRequest : HttpMessage::tunnel(request.url()), true, true);
}

HttpSession::~HttpSession() {
    // A connection kept for reuse stays open. One handed out by releaseConnection has already left
    // connection_.
    if (connection_ && !keepConnection_) connection_->close();
}

bool HttpSession::throughHttpProxy() const { return target_.proxy && target_.proxy->type == StreamProxy::Type::Http; }

bool HttpSession::tunnels() const { return throughHttpProxy() && target_.scheme == "https"; }

// Written straight into one string: the head is made for every request, and
// a general serializer cost a fifth of the network thread's time. Names lose
// spaces and colons, names and values line breaks, values the blanks around
// them; a field too large is refused.
std::string HttpSession::requestHead(const HttpMessage& request, bool persistent, bool readByHttpProxy) const {
    const Url& url = request.url();
    std::string head;
    head.reserve(256);
    appendClean(head, request.method());
    head += ' ';
    appendClean(head, request.requestTarget());
    head += request.isHttp10() ? " HTTP/1.0\r\n" : " HTTP/1.1\r\n";
    // A Host field is added only when the caller gave none. Hosts containing a colon are
    // bracketed, and the port is added only when the URL names one. Example: host ::1 with port
    // 8080 gives "Host: [::1]:8080".
    if (!request.headers().contains("Host")) {
        std::string host = url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
        if (url.port()) host += ":" + std::to_string(*url.port());
        appendField(head, "Host", host);
    }
    std::string name;
    for (const auto& [rawName, value] : request.headers()) {
        if (!readByHttpProxy && equalsIgnoringCase(rawName, "Proxy-Authorization")) continue;
        name = clean(rawName);
        // Spaces and colons would break the "name: value" framing, so they are removed from names.
        // A name left empty is skipped.
        name.erase(std::remove_if(name.begin(), name.end(), [](char c) { return c == ' ' || c == ':'; }), name.end());
        if (name.empty()) continue;
        appendField(head, name, value);
    }
    // A caller's own Connection field is never overridden.
    if (!persistent && !request.headers().contains("Connection")) appendField(head, "Connection", "close");
    // The empty line ends the head.
    head += "\r\n";
    return head;
}

void HttpSession::start(std::shared_ptr<net::Connection> reused) {
    if (body_) {
        body_->open();
        // A body that cannot be opened fails the session on a later turn of the loop, so the
        // listener never hears of the failure from inside start.
        if (body_->streamStatus() == NSStreamStatusError) {
            const Error why = body_->streamError().value_or(
                streamError(kCFNetworkErrorDomain, -1, "the request body could not be read"));
            loop_.post([self = shared_from_this(), why] {
                if (!self->gone()) self->fail(why);
            });
            return;
        }
    }
    // Only http and https with a host name can go further. Anything else fails the same deferred
    // way.
    if ((target_.scheme != "http" && target_.scheme != "https") || target_.host.empty()) {
        loop_.post([self = shared_from_this()] {
            if (!self->gone()) self->fail(streamError(kCFNetworkErrorDomain, kCFErrorUnsupportedURL, "unsupported URL"));
        });
        return;
    }
    // A connection is reused only while it is open, its key matches this target, and it runs on
    // this loop's context; otherwise a new one is built.
    if (reused && reused->isOpen() && reused->key == connectionKey(target_) && &reused->context() == &loop_.context()) {
        connection_ = std::move(reused);
        reused_ = true;
        // A proxy connection kept after a refused tunnel asks for it again.
        if (connection_->tunnelPending) return requestTunnel();
        return writeHead();
    }
    resolve();
}

// The head goes out with the first piece of the body, in one write.
void HttpSession::writeHead() {
    // With a body, the first chunk is read synchronously so it can join the head.
    enter(Step::Sending);
    long first = 0;
    if (body_) {
        if (!bodyChunk_) bodyChunk_ = std::make_unique_for_overwrite<std::uint8_t[]>(kBodyChunk);
        first = body_->read(bodyChunk_.get(), kBodyChunk);
        if (first < 0)
            return fail(body_->streamError().value_or(
                streamError(kCFNetworkErrorDomain, -1, "the request body could not be read")));
    }
    // The body counts as sent when there is none, when the first read gave nothing, or when the
    // stream reports its end after that read.
    bodySent_ = !body_ || first == 0 || body_->streamStatus() == NSStreamStatusAtEnd;
    // The two buffers go out in a single write. When first is 0, the second buffer is empty.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(head_),
                                                     asio::buffer(bodyChunk_.get(), static_cast<std::size_t>(first))};
    auto connection = connection_;
    connection->asyncWrite(buffers, [self = shared_from_this(), connection, first](const boost::system::error_code& ec,
                                                                                  std::size_t) {
        // A handler for a connection that is no longer the session's is ignored.
        if (self->gone() || self->connection_ != connection) return;
        if (ec) {
            // A write that fails after the answer began (for example when the server closes after
            // refusing early) leaves reading to finish that answer.
            if (self->answerStarted_) return;  // the server answered already; its answer wins
            return self->fail(errorFromSystem(ec));
        }
        self->bytesWritten_ += static_cast<std::uint64_t>(first);
        self->noteActivity();
        // The step moves to AwaitingHead only if it is still Sending, so a later step is left in
        // place.
        if (self->step_ == Step::Sending) self->enter(Step::AwaitingHead);
        // Reading starts before the rest of the body goes out, so an early answer is read while
        // the body is still being written.
        self->readAnswer();
        if (!self->bodySent_) self->writeBody();
    });
}

void HttpSession::writeBody() {
    // Each completed write calls this again, and it stops when the body stream is exhausted or the
    // session is gone.
    if (gone() || bodySent_) return;
    // While held back, no new chunk is read. writeWaiting_ lets holdBack resume writing from here.
    if (heldBack_) {
        writeWaiting_ = true;
        return;
    }
    const long n = body_->read(bodyChunk_.get(), kBodyChunk);
    if (n < 0)
        return fail(body_->streamError().value_or(streamError(kCFNetworkErrorDomain, -1, "the request body could not be read")));
    if (n == 0) {
        bodySent_ = true;
        return;
    }
    auto connection = connection_;
    connection->asyncWrite(asio::buffer(bodyChunk_.get(), static_cast<std::size_t>(n)),
                           [self = shared_from_this(), connection](const boost::system::error_code& ec, std::size_t written) {
                               if (self->gone() || self->connection_ != connection) return;
                               if (ec) {
                                   if (self->answerStarted_) return;
                                   return self->fail(errorFromSystem(ec));
                               }
                               self->bytesWritten_ += written;
                               self->noteActivity();
                               self->writeBody();
                           });
}

void HttpSession::readAnswer() {
    // reading_ keeps at most one read outstanding, because writeHead, parseAnswer and holdBack can
    // each start one.
    if (gone() || reading_) return;
    if (heldBack_) {
        readWaiting_ = true;
        return;
    }
    reading_ = true;
    auto connection = connection_;
    // The listener sets how much to read each time. The minimum of 1 keeps the read from being
    // zero-sized.
    const std::size_t length = std::max<std::size_t>(1, listener_.sessionReadLength(*this));
    connection->asyncReadSome(connection->leftover.prepare(length), [self = shared_from_this(), connection](
                                                                        const boost::system::error_code& ec, std::size_t n) {
        // The flag and the buffer are updated before the gone check, so the buffer holds what
        // arrived even for a session that is no longer active.
        self->reading_ = false;
        connection->leftover.commit(n);
        if (self->gone() || self->connection_ != connection) return;
        if (n > 0) self->noteActivity();
        if (!ec) return self->parseAnswer();
        // Bytes that arrived with an error are parsed first, because they may complete the answer.
        if (n > 0) {
            self->parseAnswer();
            if (self->gone()) return;
        }
        // A TLS peer that closes without a close notice is treated like a plain end of stream.
        const bool eof = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
        // Only an answer whose head is complete can be ended by the close. Any other end of
        // stream, or an end the parser does not accept, fails the session.
        if (eof && self->answerStarted_ && self->parser_.headerDone()) {
            // The end of the connection ends an answer without a length.
            if (self->parser_.putEof() == ResponseParser::Status::Done) {
                const std::string& rest = self->parser_.body();
                if (!rest.empty()) self->listener_.sessionReceivedBody(*self, rest);
                self->parser_.clearBody();
                if (self->gone()) return;
                return self->finish();
            }
        }
        // A truncated TLS stream is reported as a plain end of stream.
        self->fail(errorFromSystem(eof ? asio::error::eof : ec));
    });
}

void HttpSession::parseAnswer() {
    auto& buffer = connection_->leftover;
    // A parser that has already finished causes finish to be called without any further parsing.
    ResponseParser::Status status = parser_.isDone() ? ResponseParser::Status::Done : ResponseParser::Status::NeedMore;
    if (buffer.size() > 0 && status != ResponseParser::Status::Done) {
        // answerStarted_ tells the write handlers that the server has begun to answer, so their
        // later errors are ignored.
        answerStarted_ = true;
        std::size_t used = 0;
        const auto data = buffer.data();
        status = parser_.put(static_cast<const char*>(data.data()), data.size(), used);
        // Only the bytes the parser used are removed. Bytes past a complete answer remain, and
        // finish then closes the connection instead of reusing it.
        buffer.consume(used);
        if (status == ResponseParser::Status::Error)
            return fail(streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure, "bad response: " + parser_.errorText()));
        // takeHeader yields the head once. The listener may close the session inside the callback,
        // so each callback is followed by a gone check.
        if (auto head = parser_.takeHeader()) {
            enter(Step::ReadingBody);
            listener_.sessionReceivedHead(*this, *head);
            if (gone()) return;
        }
        if (!parser_.body().empty()) {
            listener_.sessionReceivedBody(*this, parser_.body());
            parser_.clearBody();
            if (gone()) return;
        }
    }
    if (status == ResponseParser::Status::Done) return finish();
    // Not done yet, so another read follows.
    readAnswer();
}

void HttpSession::finish() {
    enter(Step::Done);
    // A refused tunnel's connection is kept too (the CONNECT went whole): the
    // next request on it asks again. One whose answer came before the whole
    // body went is not: the server still expects the rest and would read the
    // next request as it.
    const bool requestWentWhole = bodySent_ || tunnelRefused_;
    // Reuse also needs a keep-alive answer, no unread bytes after it, and a socket that is still
    // open.
    keepConnection_ =
        parser_.keepAlive() && requestWentWhole && connection_->leftover.size() == 0 && connection_->isOpen();
    if (!keepConnection_) {
        connection_->close();
        connection_.reset();
    }
    if (body_) body_->close();
    listener_.sessionCompleted(*this);
}

// Only the first failure is reported. Everything is torn down before the listener hears of the
// error.
void HttpSession::fail(Error error) {
    if (gone()) return;
    closed_ = true;
    if (connection_) {
        connection_->close();
        connection_.reset();
    }
    if (resolver_) resolver_->cancel();
    if (body_) body_->close();
    listener_.sessionFailed(*this, error);
}

// Unlike fail, this tells the listener nothing. It also drops a kept connection, so the destructor
// has nothing left to keep.
void HttpSession::close() {
    if (closed_) return;
    closed_ = true;
    keepConnection_ = false;
    if (connection_) {
        connection_->close();
        connection_.reset();
    }
    if (resolver_) resolver_->cancel();
    if (body_) body_->close();
}

// Holding back stops only new reads and writes, and any operation already running completes. On
// release, whichever was stopped starts again.
void HttpSession::holdBack(bool hold) {
    if (heldBack_ == hold) return;
    heldBack_ = hold;
    if (hold || gone()) return;
    // Reading and sending pick up where holding back stopped them.
    if (std::exchange(readWaiting_, false)) readAnswer();
    if (std::exchange(writeWaiting_, false)) writeBody();
}

// A connection is handed out only after a completed exchange that kept it. The flag is cleared so
// this session no longer treats it as kept. The caller can pass it to another session's start.
std::shared_ptr<net::Connection> HttpSession::releaseConnection() {
    if (step_ != Step::Done || !keepConnection_) return nullptr;
    keepConnection_ = false;
    return std::move(connection_);
}

// Every change of step counts as activity.
void HttpSession::enter(Step step) {
    step_ = step;
    noteActivity();
}

}  // namespace pv
