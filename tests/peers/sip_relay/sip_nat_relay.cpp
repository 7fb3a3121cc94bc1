/*
 * Stands between phones and a SIP server on loopback like a NAT: each phone, keyed by its address
 * and port, gets its own upstream socket, so the server sees one source port per phone. Datagrams
 * arriving on the shared phone socket are decompressed and sent upstream as plain text; replies on
 * an upstream socket are compressed and sent back to that phone. The table of upstreams is bounded
 * by kMaxPhones, evicting the phone heard from least recently, and is kept in a file so a
 * restarted relay gives each phone its old upstream port. The forwarding thread shares the table,
 * the observer and the retired sockets with callers under mutex_.
 */
#include "peers/sip_relay/sip_nat_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "core/log.h"
#include "peers/sip_relay/loopback_udp.h"
#include "peers/sip_relay/nat_relay_phone_file.h"
#include "voip/sip_compressor.h"

namespace pv::test {

namespace sc = pv::sip_compressor;

namespace {

// An upstream socket, or -1 (the phone is then not served).
int boundLoopbackSocket(std::uint16_t& port) {
    try {
        return bindLoopbackUdp(port);
    } catch (const std::exception&) {
        return -1;
    }
}

void sendTo(int fd, std::uint32_t address, std::uint16_t port, const void* data, std::size_t len) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(address);
    to.sin_port = htons(port);
    ::sendto(fd, data, len, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}

// True also for an empty message, so a datagram of bare line ends, or nothing, is not forwarded.
bool onlyLineEnds(std::string_view s) { return s.find_first_not_of("\r\n") == std::string_view::npos; }

// The upstream socket a phone had, or -1 when that port is no longer free.
int reboundUpstream(std::uint16_t port) {
    try {
        return bindLoopbackUdpAt(port);
    } catch (const std::exception&) {
        return -1;
    }
}

}  // namespace

SipNatRelay::SipNatRelay(std::uint16_t preferredPort, std::filesystem::path phonesFile)
    : phonesFile_(std::move(phonesFile)) {
    // The phone-facing socket prefers its last port, so phones that knew the relay keep reaching
    // it.
    phoneFd_ = bindLoopbackUdpPreferring(preferredPort, phonePort_);
    // Phones are restored before the thread starts, so run's first pass already polls their
    // upstream sockets.
    restorePhones();
    thread_.start([this] { run(); });
}

SipNatRelay::~SipNatRelay() {
    thread_.stop();
    // The order in which phones were last heard from, for the next start.
    savePhones();
    for (auto& [phone, upstream] : upstreams_) ::close(upstream.fd);
    for (const int fd : retired_) ::close(fd);
    ::close(phoneFd_);
}

void SipNatRelay::restorePhones() {
    if (phonesFile_.empty()) return;
    std::vector<KeptPhone> kept = readKeptPhones(phonesFile_);
    // The file lists the quietest first.
    if (kept.size() > kMaxPhones) kept.erase(kept.begin(), kept.end() - kMaxPhones);
    for (const KeptPhone& k : kept) {
        const Phone phone{k.address, k.port};
        // A phone listed twice keeps its first entry.
        if (upstreams_.count(phone)) continue;
        const int fd = reboundUpstream(k.upstreamPort);
        if (fd < 0) {
            log::writef(log::Level::Warning,
                        "relay: the upstream port %u of the phone at port %u is taken; the phone is reached again "
                        "once it registers again",
                        k.upstreamPort, k.port);
            continue;
        }
        // heard_ counts up in file order, so restored phones keep their relative order of hearing.
        upstreams_[phone] = {fd, phone, k.upstreamPort, ++heard_};
    }
}

void SipNatRelay::savePhones() const {
    if (phonesFile_.empty()) return;
    std::vector<const Upstream*> byHearing;
    for (const auto& [phone, upstream] : upstreams_) byHearing.push_back(&upstream);
    // Oldest hearing first, the order restorePhones expects.
    std::sort(byHearing.begin(), byHearing.end(), [](auto* a, auto* b) { return a->heard < b->heard; });
    std::vector<KeptPhone> kept;
    for (const Upstream* u : byHearing) kept.push_back({u->phone.address, u->phone.port, u->port});
    if (!writeKeptPhones(phonesFile_, kept))
        log::writef(log::Level::Warning, "relay: cannot keep the phones in %s", phonesFile_.c_str());
}

void SipNatRelay::retireQuietestPhone() {
    const auto quietest = std::min_element(upstreams_.begin(), upstreams_.end(), [](const auto& a, const auto& b) {
        return a.second.heard < b.second.heard;
    });
    if (quietest == upstreams_.end()) return;
    // The socket is queued rather than closed, since run may be polling it; run closes it at its
    // next pass, or the destructor does.
    retired_.push_back(quietest->second.fd);
    upstreams_.erase(quietest);
}

void SipNatRelay::setServerPort(std::uint16_t port) { serverPort_ = port; }

void SipNatRelay::setObserver(Observer observer) {
    std::lock_guard lock(mutex_);
    observer_ = std::move(observer);
}

std::size_t SipNatRelay::phoneCount() const {
    std::lock_guard lock(mutex_);
    return upstreams_.size();
}

void SipNatRelay::run() {
    std::vector<std::uint8_t> buf(65536);
    std::vector<pollfd> fds;
    std::vector<Upstream> polled;
    while (!thread_.stopping()) {
        // The poll set is rebuilt from the table each round, so phones added or retired during a
        // round are polled or dropped from the next one.
        fds.assign({{phoneFd_, POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}});
        polled.clear();
        {
            std::lock_guard lock(mutex_);
            for (const int fd : retired_) ::close(fd);
            retired_.clear();
            for (const auto& [phone, upstream] : upstreams_) {
                fds.push_back({upstream.fd, POLLIN, 0});
                // polled holds copies, so fromServer still has the phone's address even if its
                // entry is erased during the round.
                polled.push_back(upstream);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Index 1 is the wake descriptor, there only to end the poll; index 0 is the phone
            // socket, and each index i from 2 on is polled[i - 2].
            if (i == 1 || !(fds[i].revents & POLLIN)) continue;
            sockaddr_in from{};
            socklen_t fromLen = sizeof from;
            const ssize_t n =
                ::recvfrom(fds[i].fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
            if (n <= 0) continue;
            if (i == 0)
                fromPhone(buf.data(), static_cast<std::size_t>(n), from);
            else
                fromServer(polled[i - 2], buf.data(), static_cast<std::size_t>(n));
        }
    }
}

int SipNatRelay::upstreamFor(const Phone& phone) {
    std::lock_guard lock(mutex_);
    if (auto it = upstreams_.find(phone); it != upstreams_.end()) {
        // Each datagram from a known phone refreshes its hearing, which decides eviction and the
        // saved order.
        it->second.heard = ++heard_;
        return it->second.fd;
    }
    std::uint16_t port = 0;
    const int fd = boundLoopbackSocket(port);
    if (fd < 0) return -1;
    // Eviction happens only after the new socket is bound, so a failed bind leaves the table as it
    // was.
    if (upstreams_.size() >= kMaxPhones) retireQuietestPhone();
    upstreams_[phone] = {fd, phone, port, ++heard_};
    // The file is rewritten for each new phone, under the lock; a known phone's newer hearing
    // reaches the file only at the next save.
    savePhones();
    return fd;
}

void SipNatRelay::fromPhone(const std::uint8_t* data, std::size_t len, const sockaddr_in& from) {
    // Decompression can expand each byte to up to kLongestPhrase bytes, so the buffer is sized for
    // the worst case.
    std::vector<std::uint8_t> plain(len * sc::kLongestPhrase + 2);
    const std::size_t n = sc::decompress_datagram(data, len, plain.data(), plain.size());
    // kTooLong means the result did not fit; the datagram is dropped.
    if (n == sc::kTooLong) return;
    const std::string_view message(reinterpret_cast<const char*>(plain.data()), n);
    if (onlyLineEnds(message)) return;
    const Phone phone{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    const int fd = upstreamFor(phone);
    const std::uint16_t server = serverPort_;
    // Until setServerPort is called, phones get an upstream socket but nothing is forwarded.
    if (fd < 0 || server == 0) return;
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        // The observer is copied under the lock and called outside it, so it may call setObserver
        // or phoneCount without deadlocking.
        observer = observer_;
    }
    if (observer) observer(Direction::FromPhone, phone, message);
    sendToLoopback(fd, server, message.data(), message.size());
}

void SipNatRelay::fromServer(const Upstream& upstream, const std::uint8_t* data, std::size_t len) {
    Observer observer;
    {
        std::lock_guard lock(mutex_);
        observer = observer_;
    }
    if (observer) observer(Direction::ToPhone, upstream.phone, {reinterpret_cast<const char*>(data), len});
    std::vector<std::uint8_t> out(data, data + len);
    // compress_message works in place and returns the new length, to which the buffer is cut.
    out.resize(sc::compress_message(out.data(), out.size(), sc::PJSIP_COMPRESS_DICT_KEY));
    // Replies go out through the shared phone socket, so every phone hears the relay from one
    // address.
    sendTo(phoneFd_, upstream.phone.address, upstream.phone.port, out.data(), out.size());
}

}  // namespace pv::test
