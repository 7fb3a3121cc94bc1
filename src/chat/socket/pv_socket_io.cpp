// The read and write queues of PVSocket and the start of TLS.
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>


#include <algorithm>
#include <cmath>
#include <cstring>

#include "chat/socket/pv_socket.h"
#include "chat/socket/pv_socket_private.h"
#include "core/log.h"
#include "platform/network/tls_context.h"

namespace pv {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {
// Chunk size for reads with no fixed length: plain timed reads, terminator reads while
// pre-buffering, and read-ahead all ask for at most this many bytes at once.
constexpr std::size_t kReadChunk = 256;
// Upper bound on the bytes handed to one asynchronous write, so a large packet goes out as several
// writes with a partial-progress callback between them.
constexpr std::size_t kWriteChunk = 4096;

// Turns fractional seconds into the timer's duration type; startPacketTimer uses it to record when
// a read or write timer should fire.
Timer::Duration seconds(double s) {
    return std::chrono::duration_cast<Timer::Duration>(std::chrono::duration<double>(s));
}
}  // namespace

// ---- packet length rules ----

std::size_t PVSocket::ReadPacket::applyLimits(std::size_t length) const {
    // A positive maxLength caps the request at what is left of it: maxLength 100 with bytesDone 90
    // turns a 256-byte request into 10.
    if (maxLength > 0) length = std::min<std::size_t>(length, static_cast<std::size_t>(maxLength) - bytesDone);
    // A caller's buffer that has not yet been grown also caps the request at its free space: size
    // 50, startOffset 10, bytesDone 20 leaves 20. Once doBytesAvailable has resized the buffer,
    // this cap no longer applies.
    if (!bufferOwner && buffer->size() == originalBufferLength) {
        const std::size_t used = startOffset + bytesDone;
        if (buffer->size() > used) length = std::min(length, buffer->size() - used);
    }
    return length;
}

std::size_t PVSocket::ReadPacket::readLengthForNonTerm() const {
    // A fixed-length read asks for exactly what remains; readLength 0 marks a read with no fixed
    // length.
    if (readLength > 0) return readLength - bytesDone;
    return applyLimits(kReadChunk);
}

// Asks for just enough bytes that a read can never run past the terminator. If the held bytes end
// in a prefix of the terminator, only the rest of it is requested.
std::size_t PVSocket::ReadPacket::readLengthForTerm() const {
    const std::size_t termLength = term->size();
    // A one-byte terminator is read one byte at a time.
    if (termLength == 1) return 1;
    std::size_t result = termLength;
    const char* held = buffer->data() + startOffset;
    // Tries the longest possible prefix first. With term "\r\n\r\n", bytesDone 10 and held bytes
    // ending in "\r\n": i=7,j=3 fails, then i=8,j=2 matches, so 2 bytes are requested.
    long i = std::max<long>(0, static_cast<long>(bytesDone) - static_cast<long>(termLength) + 1);
    long j = std::min<long>(static_cast<long>(termLength) - 1, static_cast<long>(bytesDone));
    while (i < static_cast<long>(bytesDone)) {
        if (std::memcmp(held + i, term->data(), static_cast<std::size_t>(j)) == 0) {
            result = termLength - static_cast<std::size_t>(j);
            break;
        }
        ++i;
        --j;
    }
    return applyLimits(result);
}

// While pre-buffering, a whole chunk is read even if it overshoots; searchForTermAfterPreBuffering
// then finds the terminator and the overshoot.
std::size_t PVSocket::ReadPacket::prebufferReadLengthForTerm() const { return applyLimits(kReadChunk); }

// Returns how many held bytes lie past the end of the first terminator found, or -1 if none is
// found. The search starts termLength-1 bytes before the newly read bytes, so a terminator split
// across two reads is still found.
long PVSocket::ReadPacket::searchForTermAfterPreBuffering(std::size_t numBytes) const {
    const std::size_t termLength = term->size();
    const char* held = buffer->data() + startOffset;
    // Example: bytesDone 20, numBytes 10, termLength 2 gives i = 9. A terminator at 12..13 returns
    // 20-14 = 6 overflow bytes.
    long i = std::max<long>(0, static_cast<long>(bytesDone) - static_cast<long>(numBytes) - static_cast<long>(termLength) + 1);
    while (i + static_cast<long>(termLength) <= static_cast<long>(bytesDone)) {
        if (std::memcmp(held + i, term->data(), termLength) == 0)
            return static_cast<long>(bytesDone) - (i + static_cast<long>(termLength));
        ++i;
    }
    return -1;
}

// ---- reads ----

void PVSocket::readDataWithTimeout(double timeout, long tag) {
    // maxLength -1 means no cap; applyLimits only caps when maxLength is positive.
    readDataWithTimeout(timeout, nullptr, 0, -1, tag);
}

void PVSocket::readDataWithTimeout(double timeout, const Buffer& buffer, std::size_t offset, long tag) {
    readDataWithTimeout(timeout, buffer, offset, -1, tag);
}

void PVSocket::readDataWithTimeout(double timeout, const Buffer& buffer, std::size_t offset, long maxLength, long tag) {
    // An offset past the end of the caller's buffer drops the request silently. Without a buffer,
    // only offset 0 is accepted.
    if (offset > (buffer ? buffer->size() : 0)) return;
    // Once kNoNewIO is set, new reads are dropped rather than queued.
    if (flags_ & kNoNewIO) return;
    auto p = std::make_unique<ReadPacket>();
    // Without a caller buffer, the packet allocates and owns its own. That is what lets
    // completeCurrentRead trim it to exactly the bytes read.
    p->buffer = buffer ? buffer : std::make_shared<std::string>();
    p->bufferOwner = !buffer;
    p->startOffset = buffer ? offset : 0;
    // The caller's original size is kept so applyLimits can tell whether the buffer has grown, and
    // completion can trim back only what was added.
    p->originalBufferLength = buffer ? buffer->size() : 0;
    p->maxLength = maxLength;
    p->timeout = timeout;
    p->tag = tag;
    queueRead(std::move(p));
}

void PVSocket::readDataToLength(std::size_t length, double timeout, long tag) {
    readDataToLength(length, timeout, nullptr, 0, tag);
}

void PVSocket::readDataToLength(std::size_t length, double timeout, const Buffer& buffer, std::size_t offset, long tag) {
    // A zero length is refused because readLength 0 elsewhere means "not a fixed-length read".
    if (length == 0) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    if (flags_ & kNoNewIO) return;
    auto p = std::make_unique<ReadPacket>();
    // An owned buffer is sized to the full length up front, so the read loop never has to grow it.
    p->buffer = buffer ? buffer : std::make_shared<std::string>(length, '\0');
    p->bufferOwner = !buffer;
    p->startOffset = buffer ? offset : 0;
    p->originalBufferLength = buffer ? buffer->size() : 0;
    p->readLength = length;
    p->timeout = timeout;
    p->tag = tag;
    queueRead(std::move(p));
}

void PVSocket::readDataToData(const std::string& terminator, double timeout, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, -1, tag);
}

void PVSocket::readDataToData(const std::string& terminator, double timeout, const Buffer& buffer, std::size_t offset,
                              long tag) {
    readDataToData(terminator, timeout, buffer, offset, -1, tag);
}

void PVSocket::readDataToData(const std::string& terminator, double timeout, long maxLength, long tag) {
    readDataToData(terminator, timeout, nullptr, 0, maxLength, tag);
}

void PVSocket::readDataToData(const std::string& terminator, double timeout, const Buffer& buffer, std::size_t offset,
                              long maxLength, long tag) {
    // An empty terminator could never be matched, so the request is dropped.
    if (terminator.empty()) return;
    if (offset > (buffer ? buffer->size() : 0)) return;
    // A maxLength shorter than the terminator could never hold it. A negative maxLength means no
    // cap.
    if (maxLength >= 0 && static_cast<std::size_t>(maxLength) < terminator.size()) return;
    if (flags_ & kNoNewIO) return;
    auto p = std::make_unique<ReadPacket>();
    p->buffer = buffer ? buffer : std::make_shared<std::string>();
    p->bufferOwner = !buffer;
    p->startOffset = buffer ? offset : 0;
    p->originalBufferLength = buffer ? buffer->size() : 0;
    p->maxLength = maxLength;
    // Setting term makes this a terminator read: doBytesAvailable branches on term.has_value().
    p->term = terminator;
    p->timeout = timeout;
    p->tag = tag;
    queueRead(std::move(p));
}

void PVSocket::queueRead(std::unique_ptr<ReadPacket> packet) {
    // Reads are served strictly in FIFO order. The dequeue is posted, not run inline, so the
    // caller returns before any delegate callback fires.
    readQueue_.push_back(std::move(packet));
    scheduleDequeueRead();
}

// Posts one dequeue at a time; a post made before the queue was torn down
// (its generation moved on) does nothing.
void PVSocket::scheduleDequeue(std::uint16_t pendingFlag, std::uint64_t PVSocket::*generation,
                               void (PVSocket::*dequeue)()) {
    // The pending flag keeps at most one posted dequeue alive per direction. The dequeue clears it
    // first, so it can post again.
    if (flags_ & pendingFlag) return;
    flags_ |= pendingFlag;
    // The post holds a weak pointer, so a socket destroyed before the post runs is not touched.
    std::weak_ptr<PVSocket> weak = weak_from_this();
    const auto expected = this->*generation;
    runLoop().post([weak, generation, expected, dequeue] {
        auto self = weak.lock();
        if (self && (*self).*generation == expected) ((*self).*dequeue)();
    });
}

void PVSocket::scheduleDequeueRead() {
    scheduleDequeue(kReadDequeuePending, &PVSocket::readDequeueGeneration_, &PVSocket::maybeDequeueRead);
}

void PVSocket::maybeDequeueRead() {
    // Cleared before anything else, so a read queued from inside a delegate callback during this
    // call schedules a fresh dequeue.
    flags_ &= ~kReadDequeuePending;
    if (currentRead_ || !conn_) return;
    if (!readQueue_.empty()) {
        currentRead_ = std::move(readQueue_.front());
        readQueue_.pop_front();
        // A TLS marker only records that the read side has reached it. maybeStartTLS waits until
        // the write side reaches its marker too.
        if (currentRead_->tls) {
            flags_ |= kReadTLSPending;
            maybeStartTLS();
            return;
        }
        // A negative timeout means the read never times out.
        if (currentRead_->timeout >= 0.0) startPacketTimer(Direction::Read, currentRead_->timeout);
        doBytesAvailable();
    } else if (flags_ & kCloseAfterReads) {
        if (flags_ & kCloseAfterWrites) {
            if (writeQueue_.empty() && !currentWrite_) return disconnect();
        } else {
            return disconnect();
        }
    }
    // Runs after a read has been started or finished. It does nothing while a read is current or
    // queued.
    maybeReadAhead();
}

// With no read to serve, the socket keeps reading ahead (up to a bound) so
// that the peer's close or a failure of the connection is seen without
// waiting for the owner's next read, as a platform stream reports its end.
// A close that comes after unread bytes is reported once they are read.
void PVSocket::maybeReadAhead() {
    // Read-ahead happens only on an idle, connected socket with no read already in flight.
    if (!conn_ || !(flags_ & kConnected) || currentRead_ || !readQueue_.empty() || conn_->readInFlight) return;
    // No read-ahead while TLS is pending, or clear bytes would be taken from the handshake.
    if (flags_ & (kReadTLSPending | kWriteTLSPending)) return;
    if (flags_ & kPeerEnded) {
        // The peer's end is reported as a clean close, but only once every byte read ahead has
        // been consumed.
        if (partialReadBuffer_.empty()) closeWithError(std::nullopt);
        return;
    }
    // kReadAheadLimit bounds how much unrequested data is buffered.
    if (partialReadBuffer_.size() >= kReadAheadLimit) return;
    startAsyncRead(kReadChunk);
}

// True when bytes can be had without waiting. That means bytes an async read delivered, bytes the
// TLS layer has already decrypted, or, in the clear, the kernel's count of readable bytes. A query
// error counts as none.
bool PVSocket::hasBytesAvailable() {
    if (flags_ & kReadDataKnown) return true;
    if (!partialReadBuffer_.empty()) return true;
    if (!conn_ || conn_->readInFlight) return false;
    if (conn_->secure) return SSL_pending(conn_->tls->native_handle()) > 0;
    boost::system::error_code ec;
    return conn_->socket.available(ec) > 0 && !ec;
}

long PVSocket::readIntoBuffer(char* dst, std::size_t max) {
    // Read-ahead bytes are always served first, so data order is kept across the async and direct
    // paths.
    if (!partialReadBuffer_.empty()) {
        const std::size_t n = std::min(max, partialReadBuffer_.size());
        std::memcpy(dst, partialReadBuffer_.data(), n);
        partialReadBuffer_.erase(0, n);
        return static_cast<long>(n);
    }
    // kReadDataKnown only vouches for the partial buffer; once that is empty, the flag is cleared.
    flags_ &= ~kReadDataKnown;
    if (!conn_ || conn_->readInFlight) return 0;
    if (conn_->secure) {
        // Only what the TLS layer already holds decrypted: such a read never
        // waits for the network nor writes to it.
        SSL* ssl = conn_->tls->native_handle();
        const int pending = SSL_pending(ssl);
        if (pending <= 0) return 0;
        // An SSL_read error is treated as no data rather than failure; a broken stream surfaces
        // through the async read instead.
        const int n = SSL_read(ssl, dst, static_cast<int>(std::min<std::size_t>(max, static_cast<std::size_t>(pending))));
        return n > 0 ? n : 0;
    }
    boost::system::error_code ec;
    // read_some here expects a non-blocking socket, so would_block and try_again mean "nothing
    // now" (0), not a failure. Any other error is stored for doBytesAvailable and reported as -1.
    const std::size_t n = conn_->socket.read_some(asio::buffer(dst, max), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return 0;
    if (ec) {
        conn_->lastReadError = ec;
        return -1;
    }
    return static_cast<long>(n);
}

// Moves every byte available right now into the current packet, then finishes it, closes the
// socket, or starts an async read to wait for more.
void PVSocket::doBytesAvailable() {
    if (!currentRead_ || currentRead_->tls || !conn_ || !(flags_ & kConnected)) return;
    // Keeps the socket alive while delegate callbacks below may drop the owner's last reference.
    auto self = shared_from_this();
    ReadPacket& p = *currentRead_;
    bool done = false, readFailed = false, maxedOut = false;
    std::size_t total = 0;
    std::size_t wanted = 0;
    while (!done && !readFailed && !maxedOut && hasBytesAvailable()) {
        const bool term = p.term.has_value();
        // Pre-buffering applies only when the partial buffer is empty. Buffered bytes are read
        // with exact lengths, so they never overshoot.
        const bool prebuffering = term && partialReadBuffer_.empty() && (flags_ & kPreBufferOn);
        std::size_t length = term ? (prebuffering ? p.prebufferReadLengthForTerm() : p.readLengthForTerm())
                                  : p.readLengthForNonTerm();
        wanted = length;
        // Zero means the limits leave no room, for example a full caller buffer.
        if (length == 0) break;
        const std::size_t needed = p.startOffset + p.bytesDone + length;
        // Growing the buffer here also switches off applyLimits' caller-buffer cap from then on.
        if (p.buffer->size() < needed) p.buffer->resize(needed);
        const long n = readIntoBuffer(p.buffer->data() + p.startOffset + p.bytesDone, length);
        if (n < 0) {
            readFailed = true;
            break;
        }
        if (n == 0) break;
        p.bytesDone += static_cast<std::size_t>(n);
        total += static_cast<std::size_t>(n);
        if (p.readLength > 0) {
            done = p.bytesDone == p.readLength;
        } else if (term) {
            if (prebuffering) {
                // The bytes past the terminator go back to the front of the partial buffer for the
                // next read. Example: bytesDone 20, overflow 6 keeps 14 bytes and buffers 6.
                const long overflow = p.searchForTermAfterPreBuffering(static_cast<std::size_t>(n));
                if (overflow > 0) {
                    const char* tail = p.buffer->data() + p.startOffset + p.bytesDone - overflow;
                    partialReadBuffer_.append(tail, static_cast<std::size_t>(overflow));
                    p.bytesDone -= static_cast<std::size_t>(overflow);
                }
                done = overflow >= 0;
            } else {
                const std::size_t tl = p.term->size();
                // Without pre-buffering, reads never overshoot, so the terminator can only sit at
                // the end.
                done = p.bytesDone >= tl &&
                       std::memcmp(p.buffer->data() + p.startOffset + p.bytesDone - tl, p.term->data(), tl) == 0;
            }
            // Reaching maxLength without seeing the terminator fails the read.
            if (!done && p.maxLength >= 0 && p.bytesDone >= static_cast<std::size_t>(p.maxLength)) maxedOut = true;
        } else {
            // A plain timed read with a maxLength finishes once it reaches that many bytes.
            done = p.maxLength >= 0 && p.bytesDone >= static_cast<std::size_t>(p.maxLength);
        }
    }
    // A plain timed read finishes with whatever arrived, provided it got at least one byte.
    if (!done && !p.term && p.readLength == 0 && p.bytesDone > 0) done = true;
    if (done) {
        completeCurrentRead();
        // Starts the next queued read; completion has already cleared currentRead_.
        scheduleDequeueRead();
    } else if (readFailed) {
        const auto ec = conn_ ? conn_->lastReadError : boost::system::error_code();
        // No stored error, or eof, means the peer closed normally.
        if (!ec || ec == asio::error::eof)
            closeWithError(std::nullopt);  // the peer ended the stream
        else
            closeWithError(errorFromSystem(ec));
    } else if (maxedOut) {
        closeWithError(socketError(PVSocketReadMaxedOutError));
    } else if ((flags_ & kPeerEnded) && partialReadBuffer_.empty()) {
        // The peer ended and nothing is left to read, so this read can never finish.
        closeWithError(std::nullopt);  // the unfinished read's bytes stay for unreadData
    } else {
        if (total > 0 && delegate_) delegate_->onSocketDidReadPartialDataOfLength(*this, total, p.tag);
        // The delegate may have ended the read or the connection during the progress callback.
        if (currentRead_ && conn_) {
            const ReadPacket& q = *currentRead_;
            std::size_t length = q.term ? q.readLengthForTerm() : q.readLengthForNonTerm();
            // Terminator reads while pre-buffering wait for a full chunk.
            if (q.term && (flags_ & kPreBufferOn)) length = q.prebufferReadLengthForTerm();
            // When the limits give zero, falls back to the last request, or 1 byte, so a wait is
            // still started.
            startAsyncRead(length > 0 ? length : std::max<std::size_t>(wanted, 1));
        }
    }
}

// Waits for the connection to bring bytes; they land in the partial buffer.
void PVSocket::startAsyncRead(std::size_t length) {
    // One async read at a time. After the peer has ended, nothing more is requested.
    if (!conn_ || conn_->readInFlight || (flags_ & kPeerEnded)) return;
    // The handler holds the connection, which keeps readScratch alive until the read completes,
    // even if the socket is gone.
    auto conn = conn_;
    conn->readInFlight = true;
    conn->readScratch.resize(length);
    const bool secure = conn->secure;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    auto handler = [weak, conn, secure](const boost::system::error_code& ec, std::size_t n) {
        auto self = weak.lock();
        if (!self) {
            conn->readInFlight = false;
            return;
        }
        // Results are handled on the socket's own loop. readInFlight is cleared there before
        // anything else, so the calls below may start a new read.
        self->onOwnLoop([weak, conn, secure, ec, n] {
            conn->readInFlight = false;
            auto self = weak.lock();
            // A connection that is no longer this socket's own is ignored.
            if (!self || conn->owner != self.get()) return;
            // Covers a read cancelled by maybeStartTLS, and a read begun in the clear that
            // completes after the TLS stream was set up.
            if (ec == asio::error::operation_aborted || (conn->tls && !secure)) {
                // Stopped for the TLS start; bytes that came in the clear
                // past that point are not the secured stream's.
                if (!ec && n > 0)
                    log::writef(log::Level::Warning, "PVSocket %p dropped %zu bytes sent in the clear before TLS",
                                static_cast<void*>(self.get()), n);
                // While TLS is still pending, nothing may read; the handshake restarts reading
                // when it finishes.
                if (!(self->flags_ & kReadTLSPending)) {
                    if (self->currentRead_)
                        self->doBytesAvailable();
                    else
                        self->maybeReadAhead();
                }
                return;
            }
            if (ec) {
                // A clean or truncated end is only flagged here; the close is reported through
                // doBytesAvailable or maybeReadAhead once the buffered bytes are served.
                if (ec == asio::error::eof || ec == asio::ssl::error::stream_truncated) {
                    // Bytes already read ahead are served before the close is told.
                    self->flags_ |= kPeerEnded;
                    if (self->currentRead_)
                        self->doBytesAvailable();
                    else
                        self->maybeReadAhead();
                    return;
                }
                return self->closeWithError(errorFromSystem(ec));
            }
            // Bytes are staged in the partial buffer; doBytesAvailable copies them into the packet
            // with the packet's limits applied.
            self->partialReadBuffer_.append(conn->readScratch.data(), n);
            self->flags_ |= kReadDataKnown;
            if (self->currentRead_)
                self->doBytesAvailable();
            else
                self->maybeReadAhead();
        });
    };
    if (conn->secure)
        conn->tls->async_read_some(asio::buffer(conn->readScratch), handler);
    else
        conn->socket.async_read_some(asio::buffer(conn->readScratch), handler);
}

// Hands the finished read to the delegate as a view of the bytes read.
void PVSocket::completeCurrentRead() {
    ReadPacket& p = *currentRead_;
    std::string_view data;
    if (p.bufferOwner) {
        // An owned buffer is trimmed to exactly the bytes read.
        p.buffer->resize(p.bytesDone);
        data = std::string_view(*p.buffer);
    } else {
        // A caller's buffer keeps its original contents but loses growth past the data. Example:
        // size 8, offset 8, 20 bytes read keeps 28.
        const std::size_t keep = std::max(p.startOffset + p.bytesDone, p.originalBufferLength);
        if (p.buffer->size() > keep) p.buffer->resize(keep);
        data = std::string_view(p.buffer->data() + p.startOffset, p.bytesDone);
    }
    const Buffer holder = p.buffer;  // the view stays valid through the call
    const long tag = p.tag;
    if (delegate_) delegate_->onSocketDidReadData(*this, data, tag);
    // The delegate may already have ended the read, for example by disconnecting.
    if (currentRead_) endCurrentRead();
}

void PVSocket::endCurrentRead() {
    // The timer is cancelled before the packet goes, so it cannot time out a later read.
    cancelTimer(readTimer_);
    currentRead_.reset();
}

// ---- writes ----

void PVSocket::writeData(std::string data, double timeout, long tag) {
    writeData(std::make_shared<std::string>(std::move(data)), timeout, tag);
}

void PVSocket::writeData(const Buffer& data, double timeout, long tag) {
    // Null or empty data, or any write once kNoNewIO is set, is dropped without a callback.
    if (!data || data->empty() || (flags_ & kNoNewIO)) return;
    auto p = std::make_unique<WritePacket>();
    p->buffer = data;
    p->timeout = timeout;
    p->tag = tag;
    writeQueue_.push_back(std::move(p));
    scheduleDequeueWrite();
}

void PVSocket::scheduleDequeueWrite() {
    scheduleDequeue(kWriteDequeuePending, &PVSocket::writeDequeueGeneration_, &PVSocket::maybeDequeueWrite);
}

// Mirrors maybeDequeueRead for writes, including TLS markers and close-after-writes.
void PVSocket::maybeDequeueWrite() {
    flags_ &= ~kWriteDequeuePending;
    if (currentWrite_ || !conn_) return;
    if (!writeQueue_.empty()) {
        currentWrite_ = std::move(writeQueue_.front());
        writeQueue_.pop_front();
        if (currentWrite_->tls) {
            flags_ |= kWriteTLSPending;
            maybeStartTLS();
            return;
        }
        if (currentWrite_->timeout >= 0.0) startPacketTimer(Direction::Write, currentWrite_->timeout);
        doSendBytes();
    } else if (flags_ & kCloseAfterWrites) {
        // Close-after-writes also waits for the reads when close-after-reads is set.
        if (flags_ & kCloseAfterReads) {
            if (readQueue_.empty() && !currentRead_) disconnect();
        } else {
            disconnect();
        }
    }
}

void PVSocket::doSendBytes() {
    // At most one async write is in flight. A TLS marker is never sent as data.
    if (!currentWrite_ || currentWrite_->tls || !conn_ || !(flags_ & kConnected) || conn_->writeInFlight) return;
    WritePacket& p = *currentWrite_;
    // Each write sends up to kWriteChunk bytes from bytesDone. async_write_some may send fewer,
    // and the handler advances by what was actually sent.
    const std::size_t chunk = std::min(p.buffer->size() - p.bytesDone, kWriteChunk);
    auto conn = conn_;
    // The handler holds the buffer so it outlives the write even if the packet is dropped.
    auto data = p.buffer;
    conn->writeInFlight = true;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    auto handler = [weak, conn, data](const boost::system::error_code& ec, std::size_t n) {
        auto self = weak.lock();
        if (!self) {
            conn->writeInFlight = false;
            return;
        }
        self->onOwnLoop([weak, conn, data, ec, n] {
            conn->writeInFlight = false;
            auto self = weak.lock();
            if (!self || conn->owner != self.get()) return;
            if (ec) return self->closeWithError(errorFromSystem(ec));
            // The write may have been ended meanwhile, for example by a timeout.
            if (!self->currentWrite_) return;
            WritePacket& q = *self->currentWrite_;
            q.bytesDone += n;
            // Example: 10000 bytes sent fully each time goes out as 4096, 4096 and 1808, with two
            // partial callbacks.
            if (q.bytesDone >= q.buffer->size()) {
                self->completeCurrentWrite();
                self->scheduleDequeueWrite();
            } else {
                if (self->delegate_) self->delegate_->onSocketDidWritePartialDataOfLength(*self, n, q.tag);
                self->doSendBytes();
            }
        });
    };
    auto buffer = asio::buffer(data->data() + p.bytesDone, chunk);
    if (conn->secure)
        conn->tls->async_write_some(buffer, handler);
    else
        conn->socket.async_write_some(buffer, handler);
}

void PVSocket::completeCurrentWrite() {
    // Keeps the socket alive while the delegate runs.
    auto self = shared_from_this();
    const long tag = currentWrite_->tag;
    if (delegate_) delegate_->onSocketDidWriteDataWithTag(*this, tag);
    if (currentWrite_) endCurrentWrite();
}

void PVSocket::endCurrentWrite() {
    cancelTimer(writeTimer_);
    currentWrite_.reset();
}

// ---- time-outs of reads and writes ----

PVSocket::Packet* PVSocket::currentPacket(Direction direction) const {
    if (direction == Direction::Read) return currentRead_.get();
    return currentWrite_.get();
}

// Returns a member pointer so scheduleTimer can store the timer in the right field.
std::shared_ptr<Timer> PVSocket::*PVSocket::timerSlot(Direction direction) {
    return direction == Direction::Read ? &PVSocket::readTimer_ : &PVSocket::writeTimer_;
}

std::chrono::steady_clock::time_point& PVSocket::fireAtOf(Direction direction) {
    return direction == Direction::Read ? readFireAt_ : writeFireAt_;
}

void PVSocket::startPacketTimer(Direction direction, double after) {
    scheduleTimer(after, timerSlot(direction), [direction](PVSocket& socket) { socket.doPacketTimeout(direction); });
    // Records when the timer is due; the timer itself is stored by scheduleTimer.
    fireAtOf(direction) = runLoop().now() + seconds(after);
}

// The delegate can return extra seconds. Example: timeout 10 and extension 5 give timeout 15, with
// the timer firing again in 5 s. Zero or less closes with a timeout error.
void PVSocket::doPacketTimeout(Direction direction) {
    Packet* packet = currentPacket(direction);
    if (!packet) return;
    auto self = shared_from_this();
    const bool reading = direction == Direction::Read;
    double extension = 0;
    if (delegate_)
        extension = reading ? delegate_->onSocketShouldTimeoutReadWithTag(*this, packet->tag, packet->timeout, packet->bytesDone)
                            : delegate_->onSocketShouldTimeoutWriteWithTag(*this, packet->tag, packet->timeout, packet->bytesDone);
    // The delegate may have ended the read or write (or the socket).
    packet = currentPacket(direction);
    if (!packet) return;
    if (extension > 0.0) {
        packet->timeout += extension;
        startPacketTimer(direction, extension);
        return;
    }
    closeWithError(socketError(reading ? PVSocketReadTimeoutError : PVSocketWriteTimeoutError));
}

float PVSocket::progressOfRead(long* tag, std::size_t* bytesDone, std::size_t* total) const {
    // NaN means nothing is in progress, or the current packet is a TLS marker.
    if (!currentRead_ || currentRead_->tls) return NAN;
    if (tag) *tag = currentRead_->tag;
    if (bytesDone) *bytesDone = currentRead_->bytesDone;
    if (total) *total = currentRead_->readLength;
    // Reads with no fixed length report total 0 and progress 1.0.
    if (currentRead_->readLength > 0) return static_cast<float>(currentRead_->bytesDone) / currentRead_->readLength;
    return 1.0f;
}

float PVSocket::progressOfWrite(long* tag, std::size_t* bytesDone, std::size_t* total) const {
    if (!currentWrite_ || currentWrite_->tls) return NAN;
    if (tag) *tag = currentWrite_->tag;
    if (bytesDone) *bytesDone = currentWrite_->bytesDone;
    if (total) *total = currentWrite_->buffer->size();
    // The size is never zero, because empty writes are never queued.
    return static_cast<float>(currentWrite_->bytesDone) / currentWrite_->buffer->size();
}

// ---- TLS ----

void PVSocket::startTLS(const Dictionary& settings) {
    // Places a marker in both queues, so TLS starts only after everything queued before it has
    // finished in both directions.
    auto r = std::make_unique<ReadPacket>();
    r->tls = true;
    r->tlsSettings = settings;
    readQueue_.push_back(std::move(r));
    scheduleDequeueRead();
    auto w = std::make_unique<WritePacket>();
    w->tls = true;
    writeQueue_.push_back(std::move(w));
    scheduleDequeueWrite();
}

void PVSocket::maybeStartTLS() {
    // Runs only once both sides have reached their marker; the first side to arrive just waits.
    if (!(flags_ & kReadTLSPending) || !(flags_ & kWriteTLSPending)) return;
    if (!conn_ || !currentRead_) return;
    const Dictionary& settings = currentRead_->tlsSettings;
    namespace ssl = asio::ssl;
    net::TlsClientOptions options;
    if (const Value* file = settings.find(kPVSocketSSLTrustedCertificatesFile); file && file->isString())
        options.trustedCertificatesFile = file->string();
    if (const Value* v = settings.find(kCFStreamSSLValidatesCertificateChain); v && v->isBool())
        options.verifyPeer = v->boolean();
    std::optional<std::string> peerName = host_;
    // A peer-name entry that is not a string turns off the name check. With no entry at all, the
    // connected host is checked.
    if (const Value* v = settings.find(kCFStreamSSLPeerName)) peerName = v->isString() ? std::optional(v->string()) : std::nullopt;
    std::optional<std::string> setupError;
    // Any failure to set up the context is returned in setupError and reported like a failed
    // handshake.
    conn_->sslContext = net::makeTlsClientContext(options, setupError);
    conn_->tls = std::make_unique<ssl::stream<tcp::socket&>>(conn_->socket, *conn_->sslContext);
    // A null peer name asks for no name check; any other name must be checkable.
    if (peerName && !setupError) setupError = net::bindTlsStreamToHost(conn_->tls->native_handle(), *peerName, options.verifyPeer);
    if (setupError) {
        const Error error = Error::make(kCFStreamErrorDomainSSL, -9807, *setupError);
        return onTLSHandshake(&error);
    }

    auto conn = conn_;
    std::weak_ptr<PVSocket> weak = weak_from_this();
    // A read ahead still waiting would take the handshake's bytes; bytes
    // read ahead in the clear are not part of what TLS will secure.
    boost::system::error_code ignored;
    // The cancelled read completes with operation_aborted, and its handler then defers to the
    // pending TLS.
    if (conn->readInFlight) conn->socket.cancel(ignored);
    if (!partialReadBuffer_.empty()) {
        log::writef(log::Level::Warning, "PVSocket %p dropped %zu bytes sent in the clear before TLS",
                    static_cast<void*>(this), partialReadBuffer_.size());
        partialReadBuffer_.clear();
        // With the buffer emptied, kReadDataKnown would point at nothing.
        flags_ &= ~kReadDataKnown;
    }
    // The handshake drives the socket itself; it is non-blocking only for our own reads.
    conn->socket.non_blocking(false, ignored);
    conn->tls->async_handshake(ssl::stream_base::client, [weak, conn](const boost::system::error_code& e) {
        auto self = weak.lock();
        if (!self) return;
        self->onOwnLoop([weak, conn, e] {
            auto self = weak.lock();
            if (!self || conn->owner != self.get()) return;
            if (e) {
                // A failed certificate check is reported with the verifier's reason; any other
                // failure uses the handshake error.
                long verify = SSL_get_verify_result(conn->tls->native_handle());
                Error error = verify != X509_V_OK
                                  ? Error::make(kCFStreamErrorDomainSSL, -9807, X509_verify_cert_error_string(verify))
                                  : Error::make(kCFStreamErrorDomainSSL, -9806, e.message());
                return self->onTLSHandshake(&error);
            }
            // Set before the callback, so reads and writes made from it go through the TLS stream.
            conn->secure = true;
            self->onTLSHandshake(nullptr);
        });
    });
}

void PVSocket::onTLSHandshake(const Error* failure) {
    auto self = shared_from_this();
    if (failure) {
        log::writef(log::Level::Warning, "PVSocket %p TLS failed: %s", static_cast<void*>(this),
                    failure->localizedDescription().c_str());
        // closeWithError handles teardown; the pending flags are left set.
        closeWithError(*failure);
        return;
    }
    flags_ &= ~(kReadTLSPending | kWriteTLSPending);
    if (delegate_) delegate_->onSocketDidSecure(*this);
    // Removes the two TLS markers (and their timers) so the queues can move on.
    if (currentRead_) endCurrentRead();
    if (currentWrite_) endCurrentWrite();
    scheduleDequeueRead();
    scheduleDequeueWrite();
}

}  // namespace pv
