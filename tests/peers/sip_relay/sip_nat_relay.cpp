#include "peers/sip_relay/sip_nat_relay.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

#include "peers/sip_relay/loopback_udp.h"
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

bool onlyLineEnds(std::string_view s) { return s.find_first_not_of("\r\n") == std::string_view::npos; }

}  // namespace

SipNatRelay::SipNatRelay(std::uint16_t preferredPort) {
    phoneFd_ = bindLoopbackUdpPreferring(preferredPort, phonePort_);
    thread_.start([this] { run(); });
}

SipNatRelay::~SipNatRelay() {
    thread_.stop();
    for (auto& [phone, upstream] : upstreams_) ::close(upstream.fd);
    ::close(phoneFd_);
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
        fds.assign({{phoneFd_, POLLIN, 0}, {thread_.wakeFd(), POLLIN, 0}});
        polled.clear();
        {
            std::lock_guard lock(mutex_);
            for (const auto& [phone, upstream] : upstreams_) {
                fds.push_back({upstream.fd, POLLIN, 0});
                polled.push_back(upstream);
            }
        }
        if (::poll(fds.data(), fds.size(), -1) < 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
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
    if (auto it = upstreams_.find(phone); it != upstreams_.end()) return it->second.fd;
    if (upstreams_.size() >= kMaxPhones) return -1;
    std::uint16_t port = 0;
    const int fd = boundLoopbackSocket(port);
    if (fd < 0) return -1;
    upstreams_[phone] = {fd, phone};
    return fd;
}

void SipNatRelay::fromPhone(const std::uint8_t* data, std::size_t len, const sockaddr_in& from) {
    std::vector<std::uint8_t> plain(len * sc::kLongestPhrase + 2);
    const std::size_t n = sc::decompress_datagram(data, len, plain.data(), plain.size());
    if (n == sc::kTooLong) return;
    const std::string_view message(reinterpret_cast<const char*>(plain.data()), n);
    if (onlyLineEnds(message)) return;
    const Phone phone{ntohl(from.sin_addr.s_addr), ntohs(from.sin_port)};
    const int fd = upstreamFor(phone);
    const std::uint16_t server = serverPort_;
    if (fd < 0 || server == 0) return;
    Observer observer;
    {
        std::lock_guard lock(mutex_);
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
    out.resize(sc::compress_message(out.data(), out.size(), sc::PJSIP_COMPRESS_DICT_KEY));
    sendTo(phoneFd_, upstream.phone.address, upstream.phone.port, out.data(), out.size());
}

}  // namespace pv::test
