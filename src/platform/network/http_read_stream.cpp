/*
 * Runs one HTTP request and response as a byte stream driven by tasks posted to a run loop. open()
 * serializes the request header and posts connectAndSend(), which connects or reuses a parked
 * connection; sendRequest() then writes the header along with the first body chunk. After that,
 * sendBody() and readSome() each continue from their own completion handlers. parse() feeds the
 * received bytes to the ResponseParser and appends body bytes to a pending buffer that read()
 * drains. messageDone() either parks the connection in a process-wide map keyed by stream id or
 * closes it, and events collect in raisedEvents_ until a posted deliver() hands them out one at a
 * time.
 */
#include "platform/network/http_read_stream.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/buffer_traits.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <vector>

#include "platform/network/connection.h"
#include "platform/network/response_parser.h"

namespace pv {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using net::Connection;

namespace {

// Unread body bytes allowed before reading pauses: 1 << 20 = 1048576. Reading stops at this level,
// schedule() resumes it below this level, and read() resumes it once the backlog drops below half
// (524288).
constexpr std::size_t kPendingCap = 1 << 20;
// Size of each socket read into the connection's leftover buffer, and of each request body chunk
// written.
constexpr std::size_t kChunk = 16384;

// One parked connection, stored under a stream id. The context pointer makes sure only a stream on
// the same io_context takes it over.
struct Parked {
    asio::io_context* context = nullptr;
    std::shared_ptr<Connection> connection;
    // The stream that parked the connection. The destructor and close() remove a slot only when it
    // is theirs, so a slot re-parked by a later stream with the same id survives.
    const HttpReadStream* owner = nullptr;
};

// Allocated once and never destroyed, so no exit-time destructor runs on the mutex or the map.
// parkMutex guards every access to parked().
std::mutex& parkMutex() {
    static auto* m = new std::mutex;
    return *m;
}
std::map<long, Parked>& parked() {
    static auto* p = new std::map<long, Parked>;
    return *p;
}

// Header names and values never carry line breaks onto the wire.
std::string clean(std::string_view s) {
    // Works on a copy: each CR, LF or NUL becomes a space, so "a\r\nb" becomes "a  b".
    std::string out(s);
    for (char& c : out)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    return out;
}

}  // namespace

// Per-exchange state, held by shared_ptr and reached through the stream in every posted handler.
struct HttpReadStream::Impl {
    std::shared_ptr<Connection> connection;
    std::unique_ptr<ResponseParser> parser;
    std::string header;
    std::vector<std::uint8_t> chunk;
    // True while an asyncReadSome is outstanding; readSome() returns early so that only one read
    // is pending at a time.
    bool reading = false;
    bool paused = false;
    // Set once by close(). Every completion handler checks it first and then does nothing.
    bool closed = false;
    // Set when the proxy refused a CONNECT; the proxy's own response is then parsed and delivered
    // as this exchange's answer.
    bool tunnelRefused = false;
    // Set as soon as any response bytes reach the parser. A later write failure is then ignored,
    // because the server's answer takes precedence.
    bool anyResponseBytes = false;
    // Set by messageDone(); after it, readSome() and sendBody() return at once.
    bool bodyDone = false;
    std::string pending;
    // Offset of the first unread byte in pending. read() compacts the buffer instead of erasing it
    // on every call.
    std::size_t pendingPos = 0;
    // Kept for connect and tunnel setup even when the header itself is dropped from the origin
    // request.
    std::string proxyAuthorization;
    bool headerJustArrived = false;  // signalled as bytes available even without body bytes
    // An unscheduled stream neither reads nor sends, as the throttle holds it back.
    bool bodyPaused = false;
    // Set when reading or sending stopped because the stream was unscheduled, so schedule() knows
    // to post a resume.
    bool heldBack = false;

    // Passes whether the request is HEAD, so the parser expects no body, and the configured limit
    // on header size.
    void newParser(const HttpReadStream& s) {
        parser = std::make_unique<ResponseParser>(s.request_.method() == "HEAD", s.headerLimit_);
    }
};

// The constructor is private so that every instance lives in a shared_ptr; posted handlers capture
// shared_from_this().
std::shared_ptr<HttpReadStream> HttpReadStream::create(HttpMessage request, std::shared_ptr<NSInputStream> body) {
    return std::shared_ptr<HttpReadStream>(new HttpReadStream(std::move(request), std::move(body)));
}

HttpReadStream::HttpReadStream(HttpMessage request, std::shared_ptr<NSInputStream> body)
    : request_(std::move(request)), body_(std::move(body)), impl_(std::make_shared<Impl>()) {}

// Removes only a slot this stream parked itself. The Connection is moved into drop, so its
// destructor runs after the lock is released.
HttpReadStream::~HttpReadStream() {
    std::shared_ptr<Connection> drop;
    {
        std::lock_guard lock(parkMutex());
        auto it = parked().find(streamId_);
        if (it != parked().end() && it->second.owner == this) {
            drop = std::move(it->second.connection);
            parked().erase(it);
        }
    }
}

// Unlike the destructor, this removes the slot whatever its owner. drop is declared before the
// lock, so it is destroyed after the unlock.
void HttpReadStream::discardParkedConnection(long streamId) {
    std::shared_ptr<Connection> drop;
    std::lock_guard lock(parkMutex());
    auto it = parked().find(streamId);
    if (it == parked().end()) return;
    drop = std::move(it->second.connection);
    parked().erase(it);
}

std::size_t HttpReadStream::parkedConnectionCount() {
    std::lock_guard lock(parkMutex());
    return parked().size();
}

bool HttpReadStream::setClient(int events, Client client) {
    // Clearing the client also clears the event mask, so deliver() skips the callback.
    clientEvents_ = client ? events : 0;
    client_ = std::move(client);
    return true;
}

// Binds the stream to this loop and re-posts any events raised while it was unscheduled.
void HttpReadStream::schedule(RunLoop& loop) {
    loop_ = &loop;
    scheduled_ = true;
    if (raisedEvents_ && !deliveryPosted_) {
        deliveryPosted_ = true;
        loop.post([self = shared_from_this()] { self->deliver(); });
    }
    // Reading and sending pick up where holding back stopped them.
    if (impl_->heldBack) {
        impl_->heldBack = false;
        loop.post([self = shared_from_this()] {
            // Resumes reading only if the backlog is below the full cap (1048576), and resumes
            // sending only if the body was what was held back.
            if (self->impl_->paused && self->impl_->pending.size() - self->impl_->pendingPos < kPendingCap) {
                self->impl_->paused = false;
                self->readSome();
            }
            if (self->impl_->bodyPaused) {
                self->impl_->bodyPaused = false;
                self->sendBody();
            }
        });
    }
}

// Pending events and any I/O in progress stay untouched; new reads and body writes are held back
// until schedule().
void HttpReadStream::unschedule() { scheduled_ = false; }

// Events accumulate as bits. At most one deliver() is posted at a time, and nothing is posted
// while unscheduled.
void HttpReadStream::raise(StreamEvent event) {
    raisedEvents_ |= event;
    if (scheduled_ && loop_ && !deliveryPosted_) {
        deliveryPosted_ = true;
        loop_->post([self = shared_from_this()] { self->deliver(); });
    }
}

// Delivers one event per call, in priority order: error, then bytes available, then end. End is
// sent only once the pending bytes are drained. A bytes event with nothing to read and no new
// header is dropped silently.
void HttpReadStream::deliver() {
    deliveryPosted_ = false;
    if (!scheduled_ || impl_->closed) return;
    auto self = shared_from_this();
    StreamEvent event;
    if (raisedEvents_ & kStreamEventErrorOccurred) {
        raisedEvents_ = 0;
        event = kStreamEventErrorOccurred;
    } else if ((raisedEvents_ & kStreamEventHasBytesAvailable) && (hasBytesAvailable() || impl_->headerJustArrived)) {
        raisedEvents_ &= ~kStreamEventHasBytesAvailable;
        impl_->headerJustArrived = false;
        event = kStreamEventHasBytesAvailable;
    } else if ((raisedEvents_ & kStreamEventEndEncountered) && !hasBytesAvailable()) {
        raisedEvents_ = 0;
        event = kStreamEventEndEncountered;
    } else {
        raisedEvents_ &= ~kStreamEventHasBytesAvailable;
        return;
    }
    // The client may close the stream from inside the callback, hence the check for closed that
    // follows.
    if (client_ && (clientEvents_ & event)) {
        Client client = client_;  // the callback may replace or clear it
        client(event);
    }
    if (impl_->closed) return;
    // Re-raises while unread bytes remain, so a client that reads only part of them is told again.
    if (event == kStreamEventHasBytesAvailable && hasBytesAvailable()) raise(kStreamEventHasBytesAvailable);
    // Reaches the end here once the client has drained the last bytes after the body finished.
    if (impl_->bodyDone && !hasBytesAvailable() && status_ != Status::AtEnd && status_ != Status::Error) {
        status_ = Status::AtEnd;
        raise(kStreamEventEndEncountered);
    }
    // Other events are still waiting, for example end behind a bytes event, so another delivery is
    // posted.
    if (raisedEvents_ && !deliveryPosted_ && scheduled_) raise(static_cast<StreamEvent>(0));
}

// True when pending holds bytes past pendingPos.
bool HttpReadStream::hasBytesAvailable() const { return impl_->pending.size() > impl_->pendingPos; }

void HttpReadStream::fail(Error e) {
    // Only the first error is recorded; later failures and failures after close() are ignored.
    if (status_ == Status::Error || impl_->closed) return;
    error_ = std::move(e);
    status_ = Status::Error;
    if (impl_->connection) {
        impl_->connection->close();
        impl_->connection.reset();
    }
    raise(kStreamEventErrorOccurred);
}

// Returns false only on a second call, when there is no loop, or when the body stream fails to
// open. Every other failure arrives later as an error event.
bool HttpReadStream::open() {
    if (status_ != Status::NotOpen) return false;
    // A stream that was never scheduled uses the calling thread's current loop.
    if (!loop_) loop_ = RunLoop::current();
    if (!loop_) return false;
    if (body_) {
        body_->open();
        if (body_->streamStatus() == NSStreamStatusError) return false;
    }
    status_ = Status::Opening;

    const Url& url = request_.url();
    const std::string scheme = toLower(url.scheme());
    if ((scheme != "http" && scheme != "https") || url.host().empty()) {
        // Posted, so the client hears the error through deliver() after open() has returned true;
        // the code used is -1002.
        loop_->post([self = shared_from_this()] {
            self->fail(net::streamError(kCFNetworkErrorDomain, -1002, "unsupported URL"));
        });
        return true;
    }

    // Request header, through the serializer so framing rules hold.
    http::request<http::empty_body> req;
    req.method_string(clean(request_.method()));
    const bool absoluteForm = proxy_ && proxy_->type == StreamProxy::Type::Http && scheme == "http";
    // A host containing a colon is an IPv6 literal and is bracketed, so "::1" becomes "[::1]" in
    // the target and in Host.
    const std::string hostText = url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
    std::string target = url.requestTarget();
    if (absoluteForm) {
        std::string prefix = url.scheme() + "://" + hostText;
        if (url.port()) prefix += ":" + std::to_string(*url.port());
        target = prefix + target;
    }
    req.target(clean(target));
    req.version(request_.isHttp10() ? 10 : 11);
    // A Host header supplied by the caller takes precedence over the one derived from the URL.
    if (!request_.headers().contains("Host")) {
        std::string host = hostText;
        if (url.port()) host += ":" + std::to_string(*url.port());
        req.set(http::field::host, clean(host));
    }
    for (const auto& [name, value] : request_.headers()) {
        // The value is always kept for the proxy, but the header is left out of the origin request
        // only for an https tunnel through an HTTP proxy.
        if (equalsIgnoringCase(name, "Proxy-Authorization")) {
            impl_->proxyAuthorization = clean(value);
            // A tunnel carries the proxy's credentials; the origin never sees them.
            if (proxy_ && proxy_->type == StreamProxy::Type::Http && scheme == "https") continue;
        }
        std::string n = clean(name);
        // Spaces and colons are removed from the name after clean(), so "X Foo:" becomes "XFoo". A
        // name that ends up empty is skipped.
        n.erase(std::remove_if(n.begin(), n.end(), [](char c) { return c == ' ' || c == ':'; }), n.end());
        if (n.empty()) continue;
        req.insert(n, clean(value));
    }
    // Without persistence the server is asked to close after the response, unless the caller set
    // Connection.
    if (!persistent_ && !request_.headers().contains("Connection")) req.set(http::field::connection, "close");
    {
        http::request_serializer<http::empty_body> sr(req);
        // With split, the serializer yields the header on its own; each buffer is appended and
        // consumed until the header is complete.
        sr.split(true);
        boost::system::error_code ec;
        while (!sr.is_header_done() && !ec) {
            sr.next(ec, [&](boost::system::error_code& ec2, const auto& buffers) {
                ec2 = {};
                for (const auto b : boost::beast::buffers_range_ref(buffers))
                    impl_->header.append(static_cast<const char*>(b.data()), b.size());
                sr.consume(boost::beast::buffer_bytes(buffers));
            });
        }
    }
    // A fresh parser for each open(), carrying the HEAD flag and the header limit.
    impl_->newParser(*this);
    // With no body, chunk stays empty and sendRequest() writes an empty second buffer.
    if (body_) impl_->chunk.resize(kChunk);  // only a body is read through it
    // Take over a parked connection now: its previous stream may be closed right after we open.
    if (persistent_) {
        // The key joins destination, proxy and TLS settings, so a connection parked for a
        // different route is not reused.
        net::Destination dest{scheme, url.host(), url.effectivePort()};
        const std::string key = net::connectionKey(dest, proxy_, tls_);
        auto& io = loop_->context();
        // A parked connection that does not match is moved into stale and released after the lock,
        // when the function returns.
        std::shared_ptr<Connection> stale;
        std::lock_guard lock(parkMutex());
        auto it = parked().find(streamId_);
        if (it != parked().end()) {
            // Reuse requires the same io_context, the same key and a connection that is still
            // open; the slot is erased in either case.
            if (it->second.context == &io && it->second.connection->key == key && it->second.connection->isOpen()) {
                impl_->connection = std::move(it->second.connection);
                reused_ = true;
            } else {
                stale = std::move(it->second.connection);
            }
            parked().erase(it);
        }
    }
    // Connecting is posted, so open() returns before any I/O starts.
    loop_->post([self = shared_from_this()] { self->connectAndSend(); });
    return true;
}

void HttpReadStream::connectAndSend() {
    if (impl_->closed) return;
    const Url& url = request_.url();
    net::Destination dest{toLower(url.scheme()), url.host(), url.effectivePort()};
    auto& io = loop_->context();
    // Builds a completion handler bound to one connection. The check impl.connection != conn
    // ignores results from a connection that has since been replaced or dropped.
    auto connected = [self = shared_from_this()](const std::shared_ptr<Connection>& conn) {
        return [self, conn](net::ConnectResult result) {
            Impl& impl = *self->impl_;
            if (impl.closed || impl.connection != conn) return;
            if (result.error) return self->fail(*result.error);
            if (result.tunnelRefused) {
                // The proxy's refusal is the answer.
                impl.tunnelRefused = true;
                self->status_ = Status::Open;
                impl.anyResponseBytes = true;
                self->parse();
                return;
            }
            self->sendRequest();
        };
    };
    if (auto conn = impl_->connection) {
        // A proxy connection kept after a refused tunnel asks for it again.
        if (!conn->tunnelPending) return sendRequest();
        // Issues CONNECT again through the kept proxy connection, with the same credentials.
        return net::resumeTunnel(conn, dest, proxy_, tls_, impl_->proxyAuthorization, connected(conn));
    }
    // A new connection is stored before connecting, so the handler's identity check matches it.
    auto conn = std::make_shared<Connection>(io);
    impl_->connection = conn;
    net::connect(conn, dest, proxy_, tls_, impl_->proxyAuthorization, connected(conn));
}

void HttpReadStream::sendRequest() {
    Impl& impl = *impl_;
    auto conn = impl.connection;
    // The first piece of the body goes out with the header, in one write.
    long first = 0;
    // first is the byte count of the chunk sent with the header; it stays 0 when there is no body
    // or it has already been sent.
    if (body_ && !impl.bodyDone) {
        first = body_->read(impl.chunk.data(), impl.chunk.size());
        if (first < 0) return fail(net::streamError(kCFNetworkErrorDomain, -1, "the request body could not be read"));
    }
    // Two buffers, header and first chunk, go out in one write. chunk must stay untouched until
    // the handler runs.
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(impl.header),
                                                     asio::buffer(impl.chunk.data(), static_cast<std::size_t>(first))};
    conn->asyncWrite(buffers, [self = shared_from_this(), conn, first](const boost::system::error_code& ec, std::size_t) {
        Impl& impl = *self->impl_;
        if (impl.closed || impl.connection != conn) return;
        if (ec) {
            // A failure with body bytes in flight is ignored once response bytes exist; readSome()
            // then delivers the answer.
            if (first > 0 && impl.anyResponseBytes) return;  // the server answered already; its answer wins
            return self->fail(net::errorFromSystem(ec));
        }
        self->status_ = Status::Open;
        self->bytesWritten_ += static_cast<std::uint64_t>(first);
        self->readSome();
        // Reading starts before the rest of the body, so an early answer from the server is seen
        // while the upload continues.
        if (first > 0) self->sendBody();
    });
}

// Sends one chunk per call and continues from each write's completion; a read of 0 from the body
// ends the upload.
void HttpReadStream::sendBody() {
    Impl& impl = *impl_;
    if (impl.closed || !impl.connection || !body_ || impl.bodyDone) return;
    // An unscheduled stream stops sending here; schedule() posts sendBody() again.
    if (!scheduled_) {
        impl.bodyPaused = impl.heldBack = true;
        return;
    }
    const long n = body_->read(impl.chunk.data(), impl.chunk.size());
    if (n < 0) return fail(net::streamError(kCFNetworkErrorDomain, -1, "the request body could not be read"));
    if (n == 0) return;
    auto conn = impl.connection;
    conn->asyncWrite(asio::buffer(impl.chunk.data(), static_cast<std::size_t>(n)),
                     [self = shared_from_this(), conn](const boost::system::error_code& ec, std::size_t written) {
                         Impl& impl = *self->impl_;
                         if (impl.closed || impl.connection != conn) return;
                         if (ec) {
                             // The server may have answered already; its answer wins.
                             if (impl.anyResponseBytes) return;
                             return self->fail(net::errorFromSystem(ec));
                         }
                         // Counts the bytes actually written, which feeds bytesWritten().
                         self->bytesWritten_ += written;
                         self->sendBody();
                     });
}

// Issues one read into the connection's leftover buffer. parse() decides whether to read again.
void HttpReadStream::readSome() {
    Impl& impl = *impl_;
    if (impl.closed || impl.reading || !impl.connection || impl.bodyDone) return;
    // Backpressure: once 1048576 or more unread bytes are pending, reading pauses until read() or
    // schedule() resumes it.
    if (impl.pending.size() - impl.pendingPos >= kPendingCap) {
        impl.paused = true;
        return;
    }
    if (!scheduled_) {
        impl.paused = impl.heldBack = true;
        return;
    }
    impl.reading = true;
    auto conn = impl.connection;
    // leftover belongs to the connection, so bytes left over after one exchange stay with the
    // connection.
    conn->asyncReadSome(conn->leftover.prepare(kChunk), [self = shared_from_this(), conn](
                                                            const boost::system::error_code& ec, std::size_t n) {
        Impl& impl = *self->impl_;
        impl.reading = false;
        // Commits before any early return, so the received bytes are kept in leftover even if this
        // stream has closed.
        conn->leftover.commit(n);
        if (impl.closed || impl.connection != conn) return;
        if (!ec) return self->parse();
        // Bytes that arrived together with an error are parsed first; that may finish the message
        // or fail the stream.
        if (n > 0) {
            self->parse();
            if (impl.closed || impl.connection != conn || impl.bodyDone) return;
        }
        if (self->status_ == Status::Error) return;
        // A truncated TLS close is treated like a plain EOF.
        const bool eof = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
        // A message delimited by connection close completes on EOF only when the parser accepts
        // EOF as its end; otherwise EOF is reported as an error.
        if (eof && impl.anyResponseBytes && self->response_ &&
            impl.parser->putEof() == ResponseParser::Status::Done)
            return self->messageDone();
        self->fail(net::errorFromSystem(eof ? asio::error::eof : ec));
    });
}

void HttpReadStream::parse() {
    Impl& impl = *impl_;
    auto& buf = impl.connection->leftover;
    // The parser may already be done, for example after a refused tunnel; then no bytes are fed to
    // it and the message finishes.
    ResponseParser::Status status = impl.parser->isDone() ? ResponseParser::Status::Done : ResponseParser::Status::NeedMore;
    if (buf.size() > 0 && status != ResponseParser::Status::Done) {
        impl.anyResponseBytes = true;
        std::size_t used = 0;
        const auto data = buf.data();
        status = impl.parser->put(static_cast<const char*>(data.data()), data.size(), used);
        buf.consume(used);
        // Body bytes are appended before the error check, so bytes parsed before a parse failure
        // are still in pending.
        impl.pending.append(impl.parser->takeBody());
        if (status == ResponseParser::Status::Error)
            return fail(net::streamError(kCFNetworkErrorDomain, kCFErrorHTTPParseFailure,
                                         "bad response: " + impl.parser->errorText()));
        // The header is taken once, when it completes. headerJustArrived lets deliver() report it
        // even before any body byte.
        if (auto header = impl.parser->takeHeader()) {
            response_ = std::move(header);
            impl.headerJustArrived = true;
            raise(kStreamEventHasBytesAvailable);
        }
    }
    if (hasBytesAvailable()) raise(kStreamEventHasBytesAvailable);
    // Otherwise parse() reads again. Read, parse, read loops until the message is done, the stream
    // pauses, or an error occurs.
    if (status == ResponseParser::Status::Done) return messageDone();
    readSome();
}

// Called exactly when the response ends. bodyDone makes readSome() and sendBody() stop from now
// on.
void HttpReadStream::messageDone() {
    Impl& impl = *impl_;
    impl.bodyDone = true;
    // A refused tunnel's connection is kept too: the next request on it asks again.
    const bool park = persistent_ && impl.parser->keepAlive() &&
                      impl.connection->leftover.size() == 0 && !impl.closed;
    if (park) {
        std::lock_guard lock(parkMutex());
        // operator[] replaces any connection already parked under this id.
        auto& slot = parked()[streamId_];
        slot.context = &impl.connection->context();
        slot.connection = impl.connection;
        // Records ownership, so a later close or destruction of this stream removes only its own
        // slot.
        slot.owner = this;
    } else {
        impl.connection->close();
    }
    // The stream drops its reference either way; a parked connection lives on only in the map.
    impl.connection.reset();
    // With bytes still pending, end waits until deliver() sees them drained.
    if (!hasBytesAvailable()) {
        status_ = Status::AtEnd;
        raise(kStreamEventEndEncountered);
    }
}

// Idempotent. Clears the client first, so no callback runs after close().
void HttpReadStream::close() {
    if (impl_->closed) return;
    impl_->closed = true;
    status_ = Status::Closed;
    client_ = nullptr;
    clientEvents_ = 0;
    if (impl_->connection) {
        impl_->connection->close();
        impl_->connection.reset();
    }
    if (body_) body_->close();
    // A parked connection of this stream that nobody took goes with it.
    std::shared_ptr<Connection> drop;
    // Takes back this stream's own parked connection; drop is destroyed after the unlock.
    std::lock_guard lock(parkMutex());
    auto it = parked().find(streamId_);
    if (it != parked().end() && it->second.owner == this) {
        drop = std::move(it->second.connection);
        parked().erase(it);
    }
}

// Returns at most maxLength bytes from pending, and 0 when nothing is ready.
long HttpReadStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (status_ == Status::Error) return -1;
    Impl& impl = *impl_;
    const std::size_t n = std::min(maxLength, impl.pending.size() - impl.pendingPos);
    if (n) std::memcpy(buffer, impl.pending.data() + impl.pendingPos, n);
    impl.pendingPos += n;
    // Fully drained: pending is reset to empty. A partial drain past 524288 bytes instead erases
    // the consumed prefix.
    if (impl.pendingPos == impl.pending.size()) {
        impl.pending.clear();
        impl.pendingPos = 0;
    } else if (impl.pendingPos > kPendingCap / 2) {
        impl.pending.erase(0, impl.pendingPos);
        impl.pendingPos = 0;
    }
    // Resumes a paused read once fewer than 524288 bytes are unread, posted so the read starts
    // outside this call.
    if (impl.paused && scheduled_ && impl.pending.size() - impl.pendingPos < kPendingCap / 2) {
        impl.paused = false;
        if (loop_) loop_->post([self = shared_from_this()] { self->readSome(); });
    }
    return static_cast<long>(n);
}

}  // namespace pv
