/*
 * Talks to the chat server's data-update module over loopback TCP, opening a new connection for
 * each call and keeping no state between calls. send() writes one "JID JSON" line, then reads
 * until the first line break. It counts the message as taken only when that reply is exactly "ok".
 * ready() uses the same connect step as a probe.
 */
#include "peers/local_service/chat_data_updates.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pv::test {

namespace {

// Applied to each read of the reply, so a silent server makes send() fail rather than hang.
constexpr int kReplyTimeoutSeconds = 10;

int connectTo(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::string ChatDataUpdates::prosodyConfig(std::uint16_t port) {
    return "parlavox_data_update_ports = { " + std::to_string(port) +
           " }\nparlavox_data_update_interfaces = { \"127.0.0.1\" }\n";
}

bool ChatDataUpdates::ready() const {
    const int fd = connectTo(port_);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

bool ChatDataUpdates::send(const std::string& bareJid, const std::string& json) const {
    // One line each: a message never holds a line break.
    if (bareJid.find_first_of(" \n") != std::string::npos || json.find('\n') != std::string::npos) return false;
    const int fd = connectTo(port_);
    if (fd < 0) return false;
    const timeval timeout{kReplyTimeoutSeconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    const std::string line = bareJid + " " + json + "\n";
    bool ok = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size());
    std::string reply;
    char buffer[16];
    while (ok && reply.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && reply == "ok\n";
}

}  // namespace pv::test
