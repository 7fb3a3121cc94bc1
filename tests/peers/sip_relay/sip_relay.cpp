/*
 * Relays between a phone on one loopback socket and the call manager side on another, on a single
 * relay thread that polls both plus a wake descriptor. Phone datagrams are decompressed, recorded,
 * filtered and passed on as plain SIP; manager datagrams are recorded, decompressed when they can
 * be, filtered, compressed with the chosen key and then either sent to the phone or held. Each
 * side's reply port becomes the port of the last sender on that side, so the setters matter only
 * until a peer is heard from. Shared state sits under mutex_, and every recorded change wakes
 * waitFor through changed_.
 */
#include "peers/sip_relay/sip_relay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "peers/sip_relay/loopback_udp.h"
#include "voip/sip_compressor.h"

namespace pv::test {

namespace sc = pv::sip_compressor;

namespace {

// Also true for an empty string, so a datagram that did not decompress (message left empty) counts
// as a keep-alive and is never forwarded.
bool onlyLineEnds(const std::string& s) { return s.find_first_not_of("\r\n") == std::string::npos; }

// What a request and its answers share: Call-ID and CSeq. Empty for a
// message without both.
std::string transactionOf(const std::string& m) {
    std::string identity;
    for (const char* name : {"\r\nCall-ID: ", "\r\nCSeq: "}) {
        const auto at = m.find(name);
        if (at == std::string::npos) return {};
        // Each header is taken from its leading CRLF up to the next CRLF (searching from at + 2
        // skips its own), so a request and its answer give the same key, e.g. "\r\nCall-ID:
        // x\r\nCSeq: 1 INVITE"; a last header without a trailing CRLF runs to the end.
        identity += m.substr(at, m.find("\r\n", at + 2) - at);
    }
    return identity;
}

// rfind at position 0 tests only the prefix: a response starts with its status line, a request
// with its method.
bool isResponse(const std::string& m) { return m.rfind("SIP/2.0 ", 0) == 0; }

}  // namespace

// Both sockets are bound before the thread starts, so run() polls valid descriptors; the phone
// gets the dictionary form until setToPhoneKey changes it.
SipRelay::SipRelay() : toPhoneKey_(sc::PJSIP_COMPRESS_DICT_KEY) {
    phoneFd_ = bindLoopbackUdp(phonePort_);
    managerFd_ = bindLoopbackUdp(managerPort_);
    thread_.start([this] { run(); });
}

SipRelay::~SipRelay() {
    // The thread stops first so run() no longer polls or sends on the descriptors closed next.
    thread_.stop();
    ::close(phoneFd_);
    ::close(managerFd_);
}

void SipRelay::setManagerPort(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    managerPeer_ = port;
}

void SipRelay::setPhonePort(std::uint16_t port) {
    std::lock_guard lock(mutex_);
    phonePeer_ = port;
}

void SipRelay::setRecording(bool on) {
    std::lock_guard lock(mutex_);
    recording_ = on;
}

void SipRelay::setMessageFilter(MessageFilter filter) {
    std::lock_guard lock(mutex_);
    filter_ = std::move(filter);
}

void SipRelay::holdFromManager(std::string startsWith) {
    std::lock_guard lock(mutex_);
    holdPrefix_ = std::move(startsWith);
}

void SipRelay::releaseHeld() {
    std::vector<std::vector<std::uint8_t>> held;
    std::uint16_t phone;
    {
        std::lock_guard lock(mutex_);
        holdPrefix_.clear();
        // The held list is swapped out and the prefix cleared under the lock, so messages arriving
        // from now on go straight to the phone; the sends happen outside the lock.
        held.swap(held_);
        phone = phonePeer_;
    }
    for (const auto& out : held) sendToLoopback(phoneFd_, phone, out.data(), out.size());
}

bool SipRelay::holding() const {
    std::lock_guard lock(mutex_);
    return !held_.empty();
}

void SipRelay::setToPhoneKey(std::uint32_t key) {
    std::lock_guard lock(mutex_);
    toPhoneKey_ = key;
}

std::vector<SipRelay::Datagram> SipRelay::fromPhone() const {
    std::lock_guard lock(mutex_);
    return fromPhone_;
}

std::vector<SipRelay::Datagram> SipRelay::keepAlives() const {
    std::lock_guard lock(mutex_);
    return keepAlives_;
}

std::vector<std::string> SipRelay::fromManager() const {
    std::lock_guard lock(mutex_);
    return fromManager_;
}

void SipRelay::sendToPhone(const std::vector<std::uint8_t>& bytes) {
    std::uint16_t port;
    {
        std::lock_guard lock(mutex_);
        port = phonePeer_;
    }
    sendToLoopback(phoneFd_, port, bytes.data(), bytes.size());
}

bool SipRelay::waitFor(const std::function<bool(const SipRelay&)>& condition, std::chrono::milliseconds timeout) const {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    while (true) {
        // The condition runs unlocked because it normally calls the accessors, which take the same
        // non-recursive mutex.
        lock.unlock();
        const bool ok = condition(*this);
        lock.lock();
        if (ok) return true;
        if (changed_.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            // A change notified while the condition ran unlocked wakes nobody; this last check at
            // the deadline catches it.
            return condition(*this);
        }
    }
}

void SipRelay::run() {
    std::vector<std::uint8_t> buf(65536);
    // Only the first two descriptors are read; the wake descriptor just lets stop() break the
    // blocking poll.
    pollfd fds[3] = {{phoneFd_, POLLIN, 0}, {managerFd_, POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}};
    while (!thread_.stopping()) {
        if (::poll(fds, 3, -1) < 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n = ::recvfrom(fds[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;
            if (i == 0)
                onPhoneDatagram(buf.data(), static_cast<std::size_t>(n), &from);
            else
                onManagerDatagram(buf.data(), static_cast<std::size_t>(n), &from);
        }
    }
}

void SipRelay::onPhoneDatagram(const std::uint8_t* data, std::size_t len, const void* fromAddr) {
    const auto* from = static_cast<const sockaddr_in*>(fromAddr);
    Datagram d;
    d.raw.assign(data, data + len);
    d.key = sc::detect_magic_code(data, len);
    std::vector<std::uint8_t> plain(8192);
    const std::size_t n = sc::decompress_datagram(data, len, plain.data(), plain.size());
    if (n != sc::kTooLong) d.message.assign(reinterpret_cast<const char*>(plain.data()), n);
    std::uint16_t manager;
    std::function<std::string(const std::string&, bool)> filter;
    {
        std::lock_guard lock(mutex_);
        filter = filter_;
        // The phone's reply port follows whoever sent last, overriding setPhonePort.
        phonePeer_ = ntohs(from->sin_port);
        manager = managerPeer_;
        if (onlyLineEnds(d.message)) {
            if (recording_) keepAlives_.push_back(std::move(d));
            changed_.notify_all();
            return;
        }
        // A copy is recorded, since d is still used below.
        if (recording_) fromPhone_.push_back(d);
        changed_.notify_all();
    }
    // The filter is copied and called outside the lock, so a filter that uses the relay's
    // accessors cannot deadlock.
    const std::string out = filter ? filter(d.message, true) : d.message;
    if (out.empty()) return;
    // A copy of a request the manager has answered is the phone's, taking
    // the answer in late; a copy of one it has not answered (the first lost
    // while the manager started) still goes.
    if (!isResponse(d.message) && d.message.rfind("ACK ", 0) != 0 && answered_.count(transactionOf(d.message))) return;
    sendToLoopback(managerFd_, manager, out.data(), out.size());
}

void SipRelay::onManagerDatagram(const std::uint8_t* data, std::size_t len, const void* fromAddr) {
    const auto* from = static_cast<const sockaddr_in*>(fromAddr);
    std::vector<std::uint8_t> out(data, data + len);
    std::uint16_t phone;
    std::uint32_t key;
    std::function<std::string(const std::string&, bool)> filter;
    {
        std::lock_guard lock(mutex_);
        filter = filter_;
        // Replies to the phone side keep going out, but later manager-bound traffic goes to this
        // sender's port.
        managerPeer_ = ntohs(from->sin_port);
        phone = phonePeer_;
        key = toPhoneKey_;
        // Recorded as received, so a compressed datagram from a softphone is recorded compressed.
        if (recording_) fromManager_.emplace_back(reinterpret_cast<const char*>(data), len);
        changed_.notify_all();
    }
    // A softphone on this side may send the compressed form too.
    std::vector<std::uint8_t> plain(8192);
    const std::size_t n = sc::decompress_datagram(data, len, plain.data(), plain.size());
    // When it does not decompress into the buffer, out keeps the raw bytes and neither answered_
    // nor the filter sees it.
    if (n != sc::kTooLong) {
        std::string m(reinterpret_cast<const char*>(plain.data()), n);
        if (isResponse(m))
            if (std::string t = transactionOf(m); !t.empty()) answered_.insert(std::move(t));
        if (filter) {
            m = filter(m, false);
            if (m.empty()) return;
            out.assign(m.begin(), m.end());
        }
    }
    // The prefix is matched against the filtered plain bytes, before compression.
    const bool hold = [&] {
        std::lock_guard lock(mutex_);
        return !holdPrefix_.empty() && out.size() >= holdPrefix_.size() &&
               std::equal(holdPrefix_.begin(), holdPrefix_.end(), out.begin());
    }();
    // compress_message writes into out and returns the new length, which the resize keeps.
    out.resize(sc::compress_message(out.data(), out.size(), key));
    if (hold) {
        std::lock_guard lock(mutex_);
        // Released in the meantime: send it like any other.
        if (!holdPrefix_.empty()) {
            held_.push_back(std::move(out));
            changed_.notify_all();
            return;
        }
    }
    sendToLoopback(phoneFd_, phone, out.data(), out.size());
}

}  // namespace pv::test
