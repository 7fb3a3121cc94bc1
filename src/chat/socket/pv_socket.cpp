/*
 * Implements connecting, closing, status queries, run-loop moves and listening for PVSocket on
 * Boost.Asio. A connect resolves or parses the address, creates a Conn and ends in didOpen, which
 * marks the socket connected, tells the delegate and starts queued reads and writes. Every
 * asynchronous completion hops back to the socket's loop through onOwnLoop and is dropped unless
 * the socket still lives and still owns that Conn or Listener. close detaches everything and bumps
 * generation counters so steps already posted do nothing. Listening opens IPv4 and IPv6 acceptors
 * and hands each accepted connection to a new PVSocket.
 */
#include "chat/socket/pv_socket.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <netdb.h>

#include <cmath>

#include "chat/socket/pv_socket_private.h"
#include "core/log.h"

namespace pv {

namespace asio = boost::asio;
using asio::ip::tcp;

// Maps a socket error code to its message; any code not listed, PVSocketCFSocketError included,
// keeps the general text. For example PVSocketReadTimeoutError becomes code 4 in
// kPVSocketErrorDomain with "Read operation timed out".
Error socketError(PVSocketError code) {
    const char* text = "General CFSocket error";
    switch (code) {
        case PVSocketCanceledError: text = "Connection canceled"; break;
        case PVSocketConnectTimeoutError: text = "Attempt to connect to host timed out"; break;
        case PVSocketReadMaxedOutError: text = "Read operation reached set maximum length"; break;
        case PVSocketReadTimeoutError: text = "Read operation timed out"; break;
        case PVSocketWriteTimeoutError: text = "Write operation timed out"; break;
        default: break;
    }
    return Error::make(kPVSocketErrorDomain, code, text);
}

// Name-resolution failures keep their system code under the NetDB domain. Any TLS failure goes
// under the SSL domain with the one fixed code -9806, whatever the underlying value. Everything
// else keeps its system code under the POSIX domain.
Error errorFromSystem(const boost::system::error_code& ec) {
    if (ec.category() == asio::error::get_netdb_category() || ec.category() == asio::error::get_addrinfo_category())
        return Error::make(kCFStreamErrorDomainNetDB, ec.value(), ec.message());
    if (ec.category() == asio::error::get_ssl_category() || ec.category() == asio::ssl::error::get_stream_category())
        return Error::make(kCFStreamErrorDomainSSL, -9806, ec.message());
    return Error::make(kPOSIXErrorDomain, ec.value(), ec.message());
}

// The constructor is private, so this is the only way to get a socket, and the socket always lives
// in a shared_ptr; the async callbacks below depend on that through weak_from_this and
// shared_from_this. Plain new is used because make_shared cannot reach a private constructor.
std::shared_ptr<PVSocket> PVSocket::create(PVSocketDelegate* delegate, long userData) {
    return std::shared_ptr<PVSocket>(new PVSocket(delegate, userData));
}

// Starts on the main loop with pre-buffering on; connecting or listening later moves the socket to
// the calling thread's loop when that thread has one.
PVSocket::PVSocket(PVSocketDelegate* delegate, long userData)
    : delegate_(delegate), userData_(userData), loop_(&RunLoop::main()), flags_(kPreBufferOn) {}

PVSocket::~PVSocket() {
    // No delegate call from a socket that is going away.
    delegate_ = nullptr;
    close();
}

// A thread with a current RunLoop matches only when that is the socket's loop. A thread without
// one counts only when the socket is on the main loop and the call comes from the main thread.
bool PVSocket::callerIsOnOwnLoop() const {
    RunLoop* loop = loop_.load();
    if (RunLoop* here = RunLoop::current()) return here == loop;
    return loop == &RunLoop::main() && RunLoop::isMainThread();
}

void PVSocket::onOwnLoop(std::function<void()> fn) {
    if (callerIsOnOwnLoop())
        fn();
    else
        loop_.load()->post(std::move(fn));
}

// A one-shot timer on the socket's loop whose action runs there too, even
// when the socket has moved since.
void PVSocket::scheduleTimer(double seconds, std::shared_ptr<Timer> PVSocket::*slot,
                             std::function<void(PVSocket&)> action) {
    // Captured weakly so a pending timer does not keep the socket alive; if the socket is gone
    // when the timer fires, the action is skipped.
    std::weak_ptr<PVSocket> weak = weak_from_this();
    const auto interval = std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(seconds));
    // The timer is stored in the member named by slot; replacing or resetting that member is what
    // makes the check below fail for this timer.
    this->*slot = Timer::scheduled(runLoop(), interval, false, [weak, slot, action](Timer& timer) {
        auto self = weak.lock();
        if (!self) return;
        // Held weakly across the hop to the socket's loop, so the queued step does not keep the
        // timer alive.
        std::weak_ptr<Timer> t = timer.shared_from_this();
        self->onOwnLoop([weak, slot, action, t] {
            auto s = weak.lock();
            auto fired = t.lock();
            // A timer ended or replaced meanwhile does nothing.
            if (s && fired && (s.get()->*slot) == fired) action(*s);
        });
    });
}

// True only with nothing queued or in progress in either direction, so no completion of earlier
// work can reach a delegate set now.
bool PVSocket::canSafelySetDelegate() const {
    return readQueue_.empty() && writeQueue_.empty() && !currentRead_ && !currentWrite_;
}

void PVSocket::enablePreBuffering() { flags_ |= kPreBufferOn; }

// ---- connecting ----

bool PVSocket::connectToHost(const std::string& host, std::uint16_t port, Error* error) {
    // -1 is a negative time-out, so startConnect schedules no connect timer.
    return connectToHost(host, port, -1.0, error);
}

// Misuse throws rather than returning false. The Conn is created and owned before the delegate is
// asked, so a refusal can tear it down through close. kConnectionBegun is set only at the end: a
// refused connect reaches close with it clear, so the delegate gets no onSocketDidDisconnect, only
// the canceled error here.
bool PVSocket::startConnect(Error* error, double timeout) {
    if (!delegate_) throw PVSocketException("Attempting to connect without a delegate. Set a delegate first.");
    if (!isDisconnected())
        throw PVSocketException("Attempting to connect while connected or accepting connections. Disconnect first.");
    // Adopt the caller's loop so every later completion and delegate call runs there.
    if (RunLoop* current = RunLoop::current()) loop_ = current;
    conn_ = std::make_shared<Conn>(runLoop().context());
    conn_->owner = this;
    if (!delegate_->onSocketWillConnect(*this)) {
        close();
        if (error) *error = socketError(PVSocketCanceledError);
        return false;
    }
    if (timeout >= 0.0) scheduleTimer(timeout, &PVSocket::connectTimer_, &PVSocket::doConnectTimeout);
    flags_ |= kConnectionBegun;
    return true;
}

bool PVSocket::connectToHost(const std::string& host, std::uint16_t port, double timeout, Error* error) {
    // true only means the connect has started; success or failure arrives later through the
    // delegate.
    if (!startConnect(error, timeout)) return false;
    host_ = host;
    beginStreams(host, port);
    return true;
}

bool PVSocket::connectToAddress(const std::string& ip, std::uint16_t port, Error* error) {
    return connectToAddress(ip, port, -1.0, error);
}

bool PVSocket::connectToAddress(const std::string& ip, std::uint16_t port, double timeout, Error* error) {
    boost::system::error_code ec;
    // The address is parsed before startConnect, so a malformed string fails with the general
    // error and no delegate call.
    auto address = asio::ip::make_address(ip, ec);
    if (ec) {
        if (error) *error = socketError(PVSocketCFSocketError);
        return false;
    }
    if (!startConnect(error, timeout)) return false;
    host_ = ip;
    auto conn = conn_;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    // Each callback captures conn so the Conn outlives its pending operation; the owner check
    // drops the outcome once close has detached that Conn. Failures here are reported as the
    // general socket error, not the system one.
    conn->socket.async_connect(tcp::endpoint(address, port), [weak, conn](const boost::system::error_code& e) {
        auto self = weak.lock();
        if (!self) return;
        self->onOwnLoop([weak, conn, e] {
            auto self = weak.lock();
            if (!self || conn->owner != self.get()) return;
            if (e) return self->closeWithError(socketError(PVSocketCFSocketError));
            self->didOpen();
        });
    });
    return true;
}

// Works in two stages: resolve the name, then let asio::async_connect try each resolved endpoint
// in turn until one connects. Errors from either stage pass through errorFromSystem, so a failed
// lookup carries the NetDB domain.
void PVSocket::beginStreams(const std::string& host, std::uint16_t port) {
    auto conn = conn_;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    conn->resolver.async_resolve(
        host, std::to_string(port), [weak, conn](const boost::system::error_code& ec, tcp::resolver::results_type results) {
            auto self = weak.lock();
            if (!self) return;
            self->onOwnLoop([weak, conn, ec, results] {
                auto self = weak.lock();
                if (!self || conn->owner != self.get()) return;
                if (ec) return self->closeWithError(errorFromSystem(ec));
                asio::async_connect(conn->socket, results,
                                    [weak, conn](const boost::system::error_code& e, const tcp::endpoint&) {
                                        auto self = weak.lock();
                                        if (!self) return;
                                        self->onOwnLoop([weak, conn, e] {
                                            auto self = weak.lock();
                                            if (!self || conn->owner != self.get()) return;
                                            if (e) return self->closeWithError(errorFromSystem(e));
                                            self->didOpen();
                                        });
                                    });
            });
        });
}

// Both directions are open: the connection is complete.
void PVSocket::didOpen() {
    // Holds the socket alive while the delegate runs, since that call may drop the last outside
    // reference.
    auto self = shared_from_this();
    boost::system::error_code ec;
    conn_->socket.non_blocking(true, ec);
    conn_->socket.set_option(tcp::no_delay(true), ec);
    // Marked connected and the connect timer cancelled before the delegate hears of it, so a
    // time-out cannot fire after the connect was reported.
    flags_ |= kConnected;
    cancelTimer(connectTimer_);
    if (delegate_) delegate_->onSocketDidConnectToHost(*this, connectedHost().value_or(""), connectedPort());
    // Each step is guarded by conn_ because the delegate call or an earlier read or write step may
    // have closed the socket. Reads start before writes, then read-ahead.
    if (conn_ != nullptr) {
        maybeDequeueRead();
        if (currentRead_) doBytesAvailable();
    }
    if (conn_ != nullptr) {
        maybeDequeueWrite();
        if (currentWrite_) doSendBytes();
    }
    if (conn_ != nullptr) maybeReadAhead();
}

void PVSocket::doConnectTimeout() {
    // The slot is cleared first, so close finds no connect timer to cancel.
    connectTimer_.reset();
    closeWithError(socketError(PVSocketConnectTimeoutError));
}

// ---- closing ----

void PVSocket::emptyQueues() {
    // Ending the current packets first, then bumping both generations, makes dequeue steps already
    // posted stale. Clearing the pending flags lets a fresh step be scheduled.
    if (currentRead_) endCurrentRead();
    if (currentWrite_) endCurrentWrite();
    readQueue_.clear();
    writeQueue_.clear();
    ++readDequeueGeneration_;
    ++writeDequeueGeneration_;
    flags_ &= ~(kReadDequeuePending | kWriteDequeuePending);
}

// Order matters: the queues and the partial buffer go first. The disconnect generation is bumped
// so a posted delayed disconnect does nothing. The Conn and listeners are then detached by
// clearing owner, so their pending callbacks give up, and closed. Flags return to just the
// pre-buffer setting.
void PVSocket::close() {
    auto self = weak_from_this().lock();  // empty while being destroyed
    emptyQueues();
    partialReadBuffer_.clear();
    ++disconnectGeneration_;
    cancelTimer(connectTimer_);
    if (conn_) {
        conn_->owner = nullptr;
        boost::system::error_code ec;
        conn_->resolver.cancel();
        conn_->socket.close(ec);
        conn_.reset();
    }
    for (auto* l : {&listener4_, &listener6_}) {
        if (*l) {
            (*l)->owner = nullptr;
            boost::system::error_code ec;
            (*l)->acceptor.close(ec);
            l->reset();
        }
    }
    const bool begun = flags_ & kConnectionBegun;
    flags_ &= kPreBufferOn;
    // Called last, after all state is reset, so the delegate may release or reuse the socket
    // inside the call; it is made only when a connection or listen had begun.
    if (begun && delegate_) delegate_->onSocketDidDisconnect(*this);
}

// kErrorClose is set for the delegate call only: close clears every flag but pre-buffering, so
// unreadData answers only from inside onSocketWillDisconnectWithError. The unread bytes are
// recovered before that call so the delegate can fetch them. A socket whose connection never began
// just closes with no delegate call.
void PVSocket::closeWithError(const std::optional<Error>& error) {
    auto self = shared_from_this();
    flags_ |= kErrorClose;
    if (flags_ & kConnectionBegun) {
        recoverUnreadData();
        if (delegate_) delegate_->onSocketWillDisconnectWithError(*this, error);
    }
    close();
}

void PVSocket::recoverUnreadData() {
    // Only a plain-text read that has received bytes is saved; its bytes go in front of whatever
    // the partial buffer holds. For example a read filling from offset 10 with 5 bytes done
    // contributes bytes 10 to 14 of its buffer.
    if (currentRead_ && !currentRead_->tls && currentRead_->bytesDone > 0) {
        partialReadBuffer_.insert(0, currentRead_->buffer->data() + currentRead_->startOffset, currentRead_->bytesDone);
    }
    emptyQueues();
}

void PVSocket::disconnect() { close(); }

// The close is posted only once no read is queued or in progress; with reads left, nothing is
// posted here.
void PVSocket::disconnectAfterReading() {
    flags_ |= kNoNewIO | kCloseAfterReads;
    maybeScheduleDisconnect();
}

void PVSocket::disconnectAfterWriting() {
    flags_ |= kNoNewIO | kCloseAfterWrites;
    maybeScheduleDisconnect();
}

void PVSocket::disconnectAfterReadingAndWriting() {
    flags_ |= kNoNewIO | kCloseAfterReads | kCloseAfterWrites;
    maybeScheduleDisconnect();
}

void PVSocket::maybeScheduleDisconnect() {
    // Ready only when each direction named by a close-after flag has no queued or current packet.
    // Example: close-after-writes with one write in progress returns without posting.
    bool ready = true;
    if ((flags_ & kCloseAfterReads) && (!readQueue_.empty() || currentRead_)) ready = false;
    if ((flags_ & kCloseAfterWrites) && (!writeQueue_.empty() || currentWrite_)) ready = false;
    if (!ready) return;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    const auto generation = disconnectGeneration_;
    // Posted rather than run at once so the current step finishes first; the captured generation
    // voids it if close or moveToRunLoop runs meanwhile.
    runLoop().post([weak, generation] {
        auto self = weak.lock();
        if (self && self->disconnectGeneration_ == generation) self->disconnect();
    });
}

std::optional<std::string> PVSocket::unreadData() {
    // Both conditions hold only inside onSocketWillDisconnectWithError, since close clears the
    // flag and the Conn.
    if (!(flags_ & kErrorClose) || !conn_) return std::nullopt;
    // Drains 256 bytes at a time until read_some reports an error or returns zero bytes; the bytes
    // land after those recovered from the unfinished read. TLS connections are not drained.
    if (!conn_->secure && conn_->socket.is_open()) {
        for (;;) {
            char chunk[256];
            boost::system::error_code ec;
            std::size_t n = conn_->socket.read_some(asio::buffer(chunk), ec);
            if (ec || n == 0) break;
            partialReadBuffer_.append(chunk, n);
        }
    }
    return partialReadBuffer_;
}

// ---- status ----

bool PVSocket::isDisconnected() const { return !conn_ && !listener4_ && !listener6_; }

// Needs both a Conn and the flag didOpen sets, so a connect still resolving or connecting counts
// as not connected.
bool PVSocket::isConnected() const { return conn_ && (flags_ & kConnected); }

// Local queries look at the IPv4 listener, then the IPv6 one, then the connection, taking the
// first endpoint of the wanted family; remote queries look only at the connection. Example:
// listening on both families and asked for family 6, the IPv4 listener's endpoint fails the filter
// and the IPv6 one answers. raw receives the endpoint's sockaddr bytes.
bool PVSocket::endpoint(bool local, int family, std::string* host, std::uint16_t* port, std::string* raw) const {
    auto wanted = [family](const tcp::endpoint& ep) {
        return family == 0 || (family == 4 && ep.address().is_v4()) || (family == 6 && ep.address().is_v6());
    };
    std::optional<tcp::endpoint> found;
    boost::system::error_code ec;
    if (local) {
        // The listening sockets first, IPv4 before IPv6, as the address queries read them.
        for (const auto* l : {&listener4_, &listener6_}) {
            if (found || !*l) continue;
            auto ep = (*l)->acceptor.local_endpoint(ec);
            if (!ec && wanted(ep)) found = ep;
        }
        if (!found && conn_ && conn_->socket.is_open()) {
            auto ep = conn_->socket.local_endpoint(ec);
            if (!ec && wanted(ep)) found = ep;
        }
    } else if (conn_ && conn_->socket.is_open()) {
        auto ep = conn_->socket.remote_endpoint(ec);
        if (!ec && wanted(ep)) found = ep;
    }
    if (!found) return false;
    if (host) *host = found->address().to_string();
    if (port) *port = found->port();
    if (raw) raw->assign(reinterpret_cast<const char*>(found->data()), found->size());
    return true;
}

// An IPv4 listener is enough by itself; otherwise a local IPv4 endpoint must be found.
bool PVSocket::isIPv4() const {
    return listener4_ || endpoint(true, 4, nullptr, nullptr, nullptr);
}

bool PVSocket::isIPv6() const {
    return listener6_ || endpoint(true, 6, nullptr, nullptr, nullptr);
}

namespace {
// Turns a bool-plus-out-parameter query into an optional; also reused for the raw address bytes.
template <class F>
std::optional<std::string> hostOr(F&& query) {
    std::string host;
    if (query(&host)) return host;
    return std::nullopt;
}
}  // namespace

std::optional<std::string> PVSocket::connectedHost() const {
    return hostOr([&](std::string* h) { return endpoint(false, 0, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::connectedHost4() const {
    return hostOr([&](std::string* h) { return endpoint(false, 4, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::connectedHost6() const {
    return hostOr([&](std::string* h) { return endpoint(false, 6, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::localHost() const {
    return hostOr([&](std::string* h) { return endpoint(true, 0, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::localHost4() const {
    return hostOr([&](std::string* h) { return endpoint(true, 4, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::localHost6() const {
    return hostOr([&](std::string* h) { return endpoint(true, 6, h, nullptr, nullptr); });
}
std::optional<std::string> PVSocket::connectedAddress() const {
    return hostOr([&](std::string* a) { return endpoint(false, 0, nullptr, nullptr, a); });
}
std::optional<std::string> PVSocket::localAddress() const {
    return hostOr([&](std::string* a) { return endpoint(true, 0, nullptr, nullptr, a); });
}

std::uint16_t PVSocket::connectedPort() const {
    // 0 when no endpoint of the family exists, which reads the same as port 0.
    std::uint16_t p = 0;
    return endpoint(false, 0, nullptr, &p, nullptr) ? p : 0;
}
std::uint16_t PVSocket::connectedPort4() const {
    std::uint16_t p = 0;
    return endpoint(false, 4, nullptr, &p, nullptr) ? p : 0;
}
std::uint16_t PVSocket::connectedPort6() const {
    std::uint16_t p = 0;
    return endpoint(false, 6, nullptr, &p, nullptr) ? p : 0;
}
std::uint16_t PVSocket::localPort() const {
    std::uint16_t p = 0;
    return endpoint(true, 0, nullptr, &p, nullptr) ? p : 0;
}
std::uint16_t PVSocket::localPort4() const {
    std::uint16_t p = 0;
    return endpoint(true, 4, nullptr, &p, nullptr) ? p : 0;
}
std::uint16_t PVSocket::localPort6() const {
    std::uint16_t p = 0;
    return endpoint(true, 6, nullptr, &p, nullptr) ? p : 0;
}

// ---- run loops ----

bool PVSocket::setRunLoopModes(const std::vector<std::string>& modes) {
    // The thread check applies only while connecting, connected or listening; a disconnected
    // socket can be set up from any thread. The modes are only stored.
    if (!isDisconnected() && !callerIsOnOwnLoop())
        throw std::logic_error("setRunLoopModes must be called from within the current RunLoop!");
    if (modes.empty()) return false;
    runLoopModes_ = modes;
    return true;
}

bool PVSocket::moveToRunLoop(RunLoop* loop) {
    if (!isDisconnected() && !callerIsOnOwnLoop())
        throw std::logic_error("moveToRunLoop must be called from within the current RunLoop!");
    if (!loop) return false;
    RunLoop* old = loop_.load();
    // Moving to the current loop changes nothing and still succeeds.
    if (loop == old) return true;
    loop_ = loop;
    // Work queued on the old loop is dropped and queued again on the new one.
    ++readDequeueGeneration_;
    ++writeDequeueGeneration_;
    // The pending flags are read after the bump and then cleared, so the calls below post fresh
    // dequeue steps on the new loop.
    const bool dequeueRead = flags_ & kReadDequeuePending;
    const bool dequeueWrite = flags_ & kWriteDequeuePending;
    flags_ &= ~(kReadDequeuePending | kWriteDequeuePending);
    // The read and write timers go along with what is left of their time.
    for (const Direction direction : {Direction::Read, Direction::Write}) {
        std::shared_ptr<Timer>& timer = this->*timerSlot(direction);
        if (!timer) continue;
        timer->invalidate();
        // Remaining time is measured on the old loop's clock and floored at zero: a read due in 3
        // s, moved 1 s later, gets a 2 s timer; one already overdue is rescheduled for zero
        // seconds.
        startPacketTimer(direction, std::max(0.0, std::chrono::duration<double>(fireAtOf(direction) - old->now()).count()));
    }
    if (dequeueRead) scheduleDequeueRead();
    if (dequeueWrite) scheduleDequeueWrite();
    if (flags_ & (kCloseAfterReads | kCloseAfterWrites)) {
        // The bump voids any disconnect posted to the old loop; readiness is then checked again
        // and, if met, the disconnect is posted to the new one.
        ++disconnectGeneration_;
        maybeScheduleDisconnect();
    }
    return true;
}

// Builds a one-line debug summary; both streams share one status because a single Conn backs them.
std::string PVSocket::description() const {
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<const void*>(this));
    auto endpoint = [&](bool local) -> std::string {
        // Gives "nowhere" when no endpoint of either family exists, for the remote side as well.
        if (!isIPv4() && !isIPv6()) return "nowhere";
        if (local) {
            if (listener4_ && listener6_) {
                boost::system::error_code e4, e6;
                auto a = listener4_->acceptor.local_endpoint(e4);
                auto b = listener6_->acceptor.local_endpoint(e6);
                // Both listeners are opened on the same port number, so only the IPv4 port is
                // printed.
                return a.address().to_string() + "/" + b.address().to_string() + " " + std::to_string(a.port());
            }
            return localHost().value_or("") + " " + std::to_string(localPort());
        }
        return connectedHost().value_or("") + " " + std::to_string(connectedPort());
    };
    std::string s = std::string("<PVSocket ") + pointer;
    s += " local " + endpoint(true) + " remote " + endpoint(false) + " ";
    s += "has queued " + std::to_string(readQueue_.size()) + " reads " + std::to_string(writeQueue_.size()) +
         " writes, ";
    if (!currentRead_ || currentRead_->tls) {
        s += "no current read, ";
    } else {
        // Example: 50 of 200 bytes gives 25%. A read with no fixed length (readLength below 1)
        // shows 100% once any byte arrives, and any read with no bytes yet shows 0%.
        int percent = 100;
        if (currentRead_->readLength >= 1)
            percent = static_cast<int>(static_cast<float>(currentRead_->bytesDone) / currentRead_->readLength * 100.0f);
        if (currentRead_->bytesDone == 0) percent = 0;
        s += "currently read " + std::to_string(currentRead_->buffer->size()) + " bytes (" + std::to_string(percent) +
             "% done), ";
    }
    if (!currentWrite_ || currentWrite_->tls) {
        s += "no current write, ";
    } else {
        const auto size = currentWrite_->buffer->size();
        // Example: 300 of 1200 bytes gives 25%; an empty buffer or no bytes yet gives 0%.
        int percent = currentWrite_->bytesDone == 0 || size == 0
                          ? 0
                          : static_cast<int>(static_cast<float>(currentWrite_->bytesDone) / size * 100.0f);
        s += "currently written " + std::to_string(size) + " (" + std::to_string(percent) + "%), ";
    }
    const char* status = !conn_ ? "not open" : (flags_ & kConnected) ? "open" : "opening";
    s += std::string("read stream ") + status + ", write stream " + status;
    if ((flags_ & kCloseAfterReads) && (flags_ & kCloseAfterWrites))
        s += ", will disconnect after reads & writes";
    else if (flags_ & kCloseAfterReads)
        s += ", will disconnect after reads";
    else if (flags_ & kCloseAfterWrites)
        s += ", will disconnect after writes";
    if (!isConnected()) s += ", not connected";
    s += ">";
    return s;
}

// ---- listening ----

bool PVSocket::acceptOnPort(std::uint16_t port, Error* error) { return acceptOnInterface("", port, error); }

// Misuse throws; like connecting, listening adopts the caller's loop. An empty interface listens
// on every address, the loopback names on the loopback addresses, and anything else is resolved.
bool PVSocket::acceptOnInterface(const std::string& interface, std::uint16_t port, Error* error) {
    if (!delegate_) throw PVSocketException("Attempting to accept without a delegate. Set a delegate first.");
    if (listener4_ || listener6_ || conn_)
        throw PVSocketException("Attempting to accept while connected or accepting connections. Disconnect first.");
    if (RunLoop* current = RunLoop::current()) loop_ = current;

    std::optional<asio::ip::address> a4, a6;
    if (interface.empty()) {
        a4 = asio::ip::address_v4::any();
        a6 = asio::ip::address_v6::any();
    } else if (interface == "localhost" || interface == "loopback") {
        a4 = asio::ip::address_v4::loopback();
        a6 = asio::ip::address_v6::loopback();
    } else {
        // AI_PASSIVE with AF_UNSPEC asks for bindable addresses of either family. Only the first
        // IPv4 and first IPv6 result are kept, and their port is ignored since open binds the
        // given one.
        addrinfo hints{};
        hints.ai_flags = AI_PASSIVE;
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* res = nullptr;
        const std::string service = std::to_string(port);
        if (int rc = ::getaddrinfo(interface.c_str(), service.c_str(), &hints, &res); rc != 0) {
            // Lookup failures keep the getaddrinfo code under the NetDB domain.
            if (error) *error = Error::make(kCFStreamErrorDomainNetDB, rc, ::gai_strerror(rc));
            return false;
        }
        for (addrinfo* r = res; r; r = r->ai_next) {
            if (r->ai_family == AF_INET && !a4) {
                auto* sin = reinterpret_cast<sockaddr_in*>(r->ai_addr);
                a4 = asio::ip::address_v4(ntohl(sin->sin_addr.s_addr));
            } else if (r->ai_family == AF_INET6 && !a6) {
                auto* sin6 = reinterpret_cast<sockaddr_in6*>(r->ai_addr);
                asio::ip::address_v6::bytes_type bytes;
                std::memcpy(bytes.data(), &sin6->sin6_addr, 16);
                a6 = asio::ip::address_v6(bytes);
            }
        }
        ::freeaddrinfo(res);
        if (!a4 && !a6) {
            if (error) *error = socketError(PVSocketCFSocketError);
            return false;
        }
    }

    // Any failing step leaves ec set and returns null, dropping the half-made acceptor. v6_only
    // keeps the IPv6 acceptor to IPv6 alone, so the two acceptors can share the port number.
    auto open = [&](const asio::ip::address& address, std::uint16_t p) -> std::shared_ptr<Listener> {
        auto l = std::make_shared<Listener>(runLoop().context());
        boost::system::error_code ec;
        tcp::endpoint ep(address, p);
        l->acceptor.open(ep.protocol(), ec);
        if (!ec) l->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
        if (!ec && address.is_v6()) l->acceptor.set_option(asio::ip::v6_only(true), ec);
        if (!ec) l->acceptor.bind(ep, ec);
        if (!ec) l->acceptor.listen(asio::socket_base::max_listen_connections, ec);
        if (ec) return nullptr;
        l->owner = this;
        l->ipv4 = address.is_v4();
        return l;
    };
    // Closes whatever listener was already opened, so a failed call leaves the socket
    // disconnected.
    auto fail = [&] {
        for (auto* l : {&listener4_, &listener6_}) {
            if (*l) {
                boost::system::error_code ec;
                (*l)->acceptor.close(ec);
                l->reset();
            }
        }
        if (error) *error = socketError(PVSocketCFSocketError);
        return false;
    };
    // A failed IPv4 listener fails the whole call even when IPv6 would work.
    if (a4) {
        listener4_ = open(*a4, port);
        if (!listener4_) return fail();
    }
    if (a6) {
        std::uint16_t p6 = port;
        // With port 0 the system picks the IPv4 port; IPv6 then asks for that same number so both
        // families listen on one port.
        if (port == 0 && listener4_) {
            boost::system::error_code ec;
            p6 = listener4_->acceptor.local_endpoint(ec).port();
        }
        listener6_ = open(*a6, p6);
        // Fails only when there is no IPv4 listener to fall back on.
        if (!listener6_ && !listener4_) return fail();
        // A host without IPv6 still listens on IPv4.
    }
    // Marks the listen as begun so a later close reports onSocketDidDisconnect.
    flags_ |= kConnectionBegun;
    if (listener4_) acceptNext(listener4_);
    if (listener6_) acceptNext(listener6_);
    return true;
}

// Arms one accept at a time; each completion, success or failure, arms the next while the listener
// is still owned. Closing the listener clears owner and ends the chain.
void PVSocket::acceptNext(const std::shared_ptr<Listener>& listener) {
    // The connection's waits stay with the loop the listener began on.
    auto conn = std::make_shared<Conn>(listener->io);
    std::weak_ptr<PVSocket> weak = weak_from_this();
    listener->acceptor.async_accept(conn->socket, [weak, listener, conn](const boost::system::error_code& ec) {
        auto self = weak.lock();
        if (!self) return;
        self->onOwnLoop([weak, listener, conn, ec] {
            auto self = weak.lock();
            if (!self || listener->owner != self.get()) return;
            if (!ec) {
                // The new socket shares the listener's delegate, starts with userData 0 and
                // inherits its loop and modes. The delegate can keep it in
                // onSocketDidAcceptNewSocket and then pick another loop before the connection is
                // attached.
                auto accepted = PVSocket::create(self->delegate_);
                accepted->loop_ = self->loop_.load();
                accepted->runLoopModes_ = self->runLoopModes_;
                if (self->delegate_) self->delegate_->onSocketDidAcceptNewSocket(*self, accepted);
                if (self->delegate_)
                    if (RunLoop* loop = self->delegate_->onSocketWantsRunLoopForNewSocket(*self, *accepted))
                        accepted->loop_ = loop;
                accepted->attachAccepted(conn, listener->ipv4);
            }
            // Checked again because a delegate call above may have closed the listener.
            if (listener->owner == self.get()) self->acceptNext(listener);
        });
    });
}

// Unlike startConnect, kConnectionBegun is set before onSocketWillConnect, so a refused accepted
// socket does receive onSocketDidDisconnect from close. The self reference keeps the socket alive
// through those delegate calls.
void PVSocket::attachAccepted(std::shared_ptr<Conn> conn, bool) {
    auto self = shared_from_this();
    conn_ = std::move(conn);
    conn_->owner = this;
    flags_ |= kConnectionBegun;
    if (delegate_ && !delegate_->onSocketWillConnect(*this)) {
        close();
        return;
    }
    // The streams open on the next pass, as they would for a connect.
    std::weak_ptr<PVSocket> weak = weak_from_this();
    auto c = conn_;
    // Posted on the loop chosen for the new socket; the owner check voids it if the socket closed
    // before the post runs.
    runLoop().post([weak, c] {
        auto s = weak.lock();
        if (s && c->owner == s.get()) s->didOpen();
    });
}

}  // namespace pv
