// The connection state behind PVSocket, shared with the asynchronous
// handlers: a handler holds it (and so its buffers) until it has run, and
// acts only while its socket still owns it.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>

#include <memory>
#include <string>

#include "chat/socket/pv_socket.h"

namespace pv {

enum : std::uint16_t {
    kPreBufferOn = 1 << 0,
    kConnectionBegun = 1 << 1,
    kConnected = 1 << 2,  // both directions open
    kPeerEnded = 1 << 3,  // the peer closed; bytes read ahead are still unread
    kReadTLSPending = 1 << 4,
    kWriteTLSPending = 1 << 5,
    kNoNewIO = 1 << 6,
    kCloseAfterReads = 1 << 7,
    kCloseAfterWrites = 1 << 8,
    kErrorClose = 1 << 9,
    kReadDequeuePending = 1 << 10,
    kWriteDequeuePending = 1 << 11,
    kReadDataKnown = 1 << 13,
};

// Bytes read ahead while no read is queued, so that the peer's close is seen
// at once; beyond this the socket waits for its owner to read.
inline constexpr std::size_t kReadAheadLimit = 4096;

// Invalidated so that a firing already on its way does nothing.
inline void cancelTimer(std::shared_ptr<Timer>& timer) {
    if (!timer) return;
    timer->invalidate();
    timer.reset();
}

struct PVSocket::Conn {
    explicit Conn(boost::asio::io_context& io) : socket(io), resolver(io) {}
    boost::asio::ip::tcp::socket socket;
    boost::asio::ip::tcp::resolver resolver;
    std::shared_ptr<boost::asio::ssl::context> sslContext;
    std::unique_ptr<boost::asio::ssl::stream<boost::asio::ip::tcp::socket&>> tls;
    PVSocket* owner = nullptr;
    bool readInFlight = false;
    bool writeInFlight = false;
    bool secure = false;
    std::string readScratch;
    boost::system::error_code lastReadError;
};

struct PVSocket::Listener {
    explicit Listener(boost::asio::io_context& io) : io(io), acceptor(io) {}
    boost::asio::io_context& io;
    boost::asio::ip::tcp::acceptor acceptor;
    PVSocket* owner = nullptr;
    bool ipv4 = true;
};

// What reads and writes have alike.
struct PVSocket::Packet {
    Buffer buffer;
    std::size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
    // A TLS marker instead of a read or write.
    bool tls = false;
};

struct PVSocket::ReadPacket : PVSocket::Packet {
    std::size_t startOffset = 0;
    long maxLength = -1;
    std::size_t readLength = 0;
    std::optional<std::string> term;
    bool bufferOwner = false;
    std::size_t originalBufferLength = 0;
    Dictionary tlsSettings;

    std::size_t readLengthForNonTerm() const;
    std::size_t readLengthForTerm() const;
    std::size_t prebufferReadLengthForTerm() const;
    long searchForTermAfterPreBuffering(std::size_t numBytes) const;

private:
    std::size_t applyLimits(std::size_t length) const;
};

struct PVSocket::WritePacket : PVSocket::Packet {};

Error socketError(PVSocketError code);
Error errorFromSystem(const boost::system::error_code& ec);

}  // namespace pv
