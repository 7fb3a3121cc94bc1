// A TCP socket driven by a run loop: the owner queues reads, writes and the
// start of TLS and hears back through delegate calls, all on the loop's
// thread. Reads and writes are served one packet at a time in queue order,
// each with its own time-out and a tag that comes back with its completion;
// TLS starts once every read and write queued before it has completed.
// Built on Boost.Asio and OpenSSL.
#pragma once

#include <atomic>
#include <cstdint>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/run_loop.h"

namespace pv {

inline constexpr const char* kPVSocketErrorDomain = "PVSocketErrorDomain";
inline constexpr const char* kPOSIXErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCFStreamErrorDomainNetDB = "kCFStreamErrorDomainNetDB";
inline constexpr const char* kCFStreamErrorDomainSSL = "kCFStreamErrorDomainSSL";
inline constexpr const char* kPVSocketDefaultRunLoopMode = "kCFRunLoopDefaultMode";

enum PVSocketError : long {
    PVSocketCFSocketError = -1,
    PVSocketNoError = 0,
    PVSocketCanceledError = 1,
    PVSocketConnectTimeoutError = 2,
    PVSocketReadMaxedOutError = 3,
    PVSocketReadTimeoutError = 4,
    PVSocketWriteTimeoutError = 5,
};

// TLS settings keys. The peer name is checked against the certificate (and
// sent as server name); the chain is checked against the system's trust
// store plus any certificates in the trusted-certificates file.
inline constexpr const char* kCFStreamSSLPeerName = "kCFStreamSSLPeerName";
inline constexpr const char* kCFStreamSSLValidatesCertificateChain = "kCFStreamSSLValidatesCertificateChain";
inline constexpr const char* kPVSocketSSLTrustedCertificatesFile = "PVSocketSSLTrustedCertificatesFile";

// Misuse: connecting or listening without a delegate or while connected.
class PVSocketException : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

class PVSocket;

class PVSocketDelegate {
public:
    virtual ~PVSocketDelegate() = default;
    // The listener's delegate must keep the new socket.
    virtual void onSocketDidAcceptNewSocket(PVSocket&, const std::shared_ptr<PVSocket>&) {}
    virtual RunLoop* onSocketWantsRunLoopForNewSocket(PVSocket&, PVSocket&) { return nullptr; }
    // false cancels the connect.
    virtual bool onSocketWillConnect(PVSocket&) { return true; }
    virtual void onSocketDidConnectToHost(PVSocket&, const std::string&, std::uint16_t) {}
    // The bytes are a view, valid during the call.
    virtual void onSocketDidReadData(PVSocket&, std::string_view, long) {}
    virtual void onSocketDidReadPartialDataOfLength(PVSocket&, std::size_t, long) {}
    // A positive answer extends the read by that many seconds.
    virtual double onSocketShouldTimeoutReadWithTag(PVSocket&, long, double, std::size_t) { return 0; }
    virtual void onSocketDidWriteDataWithTag(PVSocket&, long) {}
    virtual void onSocketDidWritePartialDataOfLength(PVSocket&, std::size_t, long) {}
    virtual double onSocketShouldTimeoutWriteWithTag(PVSocket&, long, double, std::size_t) { return 0; }
    virtual void onSocketDidSecure(PVSocket&) {}
    // An error close of a begun connection; no error for a clean end.
    virtual void onSocketWillDisconnectWithError(PVSocket&, const std::optional<Error>&) {}
    // The last call of every close of a begun connection; the delegate may
    // let go of the socket here.
    virtual void onSocketDidDisconnect(PVSocket&) {}
};

class PVSocket : public std::enable_shared_from_this<PVSocket> {
public:
    using Buffer = std::shared_ptr<std::string>;

    static std::shared_ptr<PVSocket> create(PVSocketDelegate* delegate = nullptr, long userData = 0);
    ~PVSocket();
    PVSocket(const PVSocket&) = delete;
    PVSocket& operator=(const PVSocket&) = delete;

    PVSocketDelegate* delegate() const { return delegate_; }
    void setDelegate(PVSocketDelegate* delegate) { delegate_ = delegate; }
    bool canSafelySetDelegate() const;
    long userData() const { return userData_; }
    void setUserData(long value) { userData_ = value; }
    void enablePreBuffering();

    // Our run loops have no modes: the list is kept for callers, and the
    // socket's work runs whatever it holds. Answers false for an empty list.
    const std::vector<std::string>& runLoopModes() const { return runLoopModes_; }
    bool setRunLoopModes(const std::vector<std::string>& modes);
    // From then on every delegate call, timer and queued step of the socket
    // runs on that loop; the network waits stay with the loop that began
    // them, which must go on running. False for none. Called on the
    // socket's own loop.
    bool moveToRunLoop(RunLoop* loop);

    // Connecting: false with *error when it cannot start; the outcome of a
    // started connect arrives through the delegate. A negative time-out
    // means none.
    bool connectToHost(const std::string& host, std::uint16_t port, Error* error = nullptr);
    bool connectToHost(const std::string& host, std::uint16_t port, double timeout, Error* error = nullptr);
    bool connectToAddress(const std::string& ipAddress, std::uint16_t port, Error* error = nullptr);
    bool connectToAddress(const std::string& ipAddress, std::uint16_t port, double timeout, Error* error = nullptr);

    // Listening on IPv4 and IPv6: no interface or "" for every address,
    // "localhost" or "loopback" for the loopback addresses, else a name or
    // address to resolve.
    bool acceptOnPort(std::uint16_t port, Error* error = nullptr);
    bool acceptOnInterface(const std::string& interface, std::uint16_t port, Error* error = nullptr);

    void disconnect();
    void disconnectAfterReading();
    void disconnectAfterWriting();
    void disconnectAfterReadingAndWriting();
    // During an error close: the bytes of the unfinished read and whatever
    // the connection still holds.
    std::optional<std::string> unreadData();

    bool isDisconnected() const;
    bool isConnected() const;
    bool isIPv4() const;
    bool isIPv6() const;
    std::optional<std::string> connectedHost() const;
    std::uint16_t connectedPort() const;
    std::optional<std::string> localHost() const;
    std::uint16_t localPort() const;
    // The same restricted to one address family.
    std::optional<std::string> connectedHost4() const;
    std::optional<std::string> connectedHost6() const;
    std::uint16_t connectedPort4() const;
    std::uint16_t connectedPort6() const;
    std::optional<std::string> localHost4() const;
    std::optional<std::string> localHost6() const;
    std::uint16_t localPort4() const;
    std::uint16_t localPort6() const;
    // The raw socket address (the system's sockaddr_in or sockaddr_in6).
    std::optional<std::string> connectedAddress() const;
    std::optional<std::string> localAddress() const;
    std::string description() const;

    // Reads. A buffer of the caller's is filled from the offset and handed
    // back as a view of it; without one the socket makes its own.
    void readDataWithTimeout(double timeout, long tag);
    void readDataWithTimeout(double timeout, const Buffer& buffer, std::size_t offset, long tag);
    void readDataWithTimeout(double timeout, const Buffer& buffer, std::size_t offset, long maxLength, long tag);
    void readDataToLength(std::size_t length, double timeout, long tag);
    void readDataToLength(std::size_t length, double timeout, const Buffer& buffer, std::size_t offset, long tag);
    void readDataToData(const std::string& terminator, double timeout, long tag);
    void readDataToData(const std::string& terminator, double timeout, const Buffer& buffer, std::size_t offset,
                        long tag);
    void readDataToData(const std::string& terminator, double timeout, long maxLength, long tag);
    void readDataToData(const std::string& terminator, double timeout, const Buffer& buffer, std::size_t offset,
                        long maxLength, long tag);

    void writeData(std::string data, double timeout, long tag);
    void writeData(const Buffer& data, double timeout, long tag);

    // Settings: the keys above; an empty dictionary checks the chain and the
    // host the socket connected to.
    void startTLS(const Dictionary& settings);

    // NaN when there is no current read (or write).
    float progressOfRead(long* tag, std::size_t* bytesDone, std::size_t* total) const;
    float progressOfWrite(long* tag, std::size_t* bytesDone, std::size_t* total) const;

    static std::string CRLFData() { return "\r\n"; }
    static std::string CRData() { return "\r"; }
    static std::string LFData() { return "\n"; }
    static std::string ZeroData() { return std::string(1, '\0'); }

    RunLoop& runLoop() const { return *loop_.load(); }

    struct Conn;
    struct Listener;

private:
    struct Packet;
    struct ReadPacket;
    struct WritePacket;
    enum class Direction { Read, Write };

    PVSocket(PVSocketDelegate* delegate, long userData);

    bool startConnect(Error* error, double timeout);
    void beginStreams(const std::string& host, std::uint16_t port);
    void didOpen();
    void attachAccepted(std::shared_ptr<Conn> conn, bool ipv4);
    void acceptNext(const std::shared_ptr<Listener>& listener);

    void close();
    void closeWithError(const std::optional<Error>& error);
    void emptyQueues();
    void recoverUnreadData();
    void maybeScheduleDisconnect();
    void doConnectTimeout();

    void scheduleDequeue(std::uint16_t pendingFlag, std::uint64_t PVSocket::*generation, void (PVSocket::*dequeue)());
    void queueRead(std::unique_ptr<ReadPacket> packet);
    void scheduleDequeueRead();
    void maybeDequeueRead();
    void doBytesAvailable();
    bool hasBytesAvailable();
    long readIntoBuffer(char* dst, std::size_t max);
    void startAsyncRead(std::size_t length);
    void completeCurrentRead();
    void endCurrentRead();

    void scheduleDequeueWrite();
    void maybeDequeueWrite();
    void doSendBytes();
    void completeCurrentWrite();
    void endCurrentWrite();

    // The current read or write and its time-out.
    Packet* currentPacket(Direction direction) const;
    static std::shared_ptr<Timer> PVSocket::*timerSlot(Direction direction);
    std::chrono::steady_clock::time_point& fireAtOf(Direction direction);
    void startPacketTimer(Direction direction, double seconds);
    void doPacketTimeout(Direction direction);

    void maybeStartTLS();
    void onTLSHandshake(const Error* failure);
    void maybeReadAhead();

    // Runs fn on the socket's loop: at once when already there, else queued.
    void onOwnLoop(std::function<void()> fn);
    bool callerIsOnOwnLoop() const;
    void scheduleTimer(double seconds, std::shared_ptr<Timer> PVSocket::*slot, std::function<void(PVSocket&)> action);
    // family 0 for either; fills what is asked for.
    bool endpoint(bool local, int family, std::string* host, std::uint16_t* port, std::string* raw) const;

    PVSocketDelegate* delegate_;
    long userData_;
    std::atomic<RunLoop*> loop_;
    std::vector<std::string> runLoopModes_{kPVSocketDefaultRunLoopMode};
    std::uint16_t flags_;
    std::shared_ptr<Conn> conn_;
    std::shared_ptr<Listener> listener4_;
    std::shared_ptr<Listener> listener6_;
    std::string host_;
    std::shared_ptr<Timer> connectTimer_;

    std::deque<std::unique_ptr<ReadPacket>> readQueue_;
    std::unique_ptr<ReadPacket> currentRead_;
    std::shared_ptr<Timer> readTimer_;
    std::chrono::steady_clock::time_point readFireAt_{};
    std::string partialReadBuffer_;
    std::deque<std::unique_ptr<WritePacket>> writeQueue_;
    std::unique_ptr<WritePacket> currentWrite_;
    std::shared_ptr<Timer> writeTimer_;
    std::chrono::steady_clock::time_point writeFireAt_{};

    std::uint64_t readDequeueGeneration_ = 0;
    std::uint64_t writeDequeueGeneration_ = 0;
    std::uint64_t disconnectGeneration_ = 0;
};

}  // namespace pv
