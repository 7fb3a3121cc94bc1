/*
 * Connects to a Unix-domain socket, writes the payload, half-closes to mark its end and reads the
 * answer until the other side closes, all under one deadline shared by sending and receiving.
 * deliverToToken resolves the token through the registry and, when no program takes the
 * connection, checks the payload and keeps it for the device's next registration.
 */
#include "platform/services/push/push_client.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/services/push/push_payload.h"
#include "platform/services/push/push_registry.h"

namespace pv::push {

namespace {

Delivery failed(std::string why) { return {false, std::move(why)}; }

// Polls with what is left of the deadline, retrying after signals; once the deadline has passed it
// polls with zero wait, so it is true only if the event is already ready.
bool waitFor(int fd, short events, std::chrono::steady_clock::time_point deadline) {
    while (true) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        pollfd p{fd, events, 0};
        const int n = ::poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (n < 0 && errno == EINTR) continue;
        return n > 0;
    }
}

}  // namespace

Delivery deliver(const std::filesystem::path& socket, std::string_view payload, std::chrono::milliseconds timeout) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // sun_path must also hold the terminating NUL, so a path of exactly its size is refused.
    if (socket.string().size() >= sizeof addr.sun_path) return failed("socket path too long");
    std::strcpy(addr.sun_path, socket.c_str());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return failed(std::strerror(errno));
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        const std::string why = std::string("the device is not reachable: ") + std::strerror(errno);
        ::close(fd);
        return failed(why);
    }
    std::size_t written = 0;
    while (written < payload.size()) {
        if (!waitFor(fd, POLLOUT, deadline)) break;
        const ssize_t n = ::send(fd, payload.data() + written, payload.size() - written, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buf[512];
    while (waitFor(fd, POLLIN, deadline)) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    // From here reached is true: connect succeeded, so a program took the connection even if it
    // answered nothing.
    if (answer.empty()) return {false, "no answer from the device", true};
    return {answer == "OK", answer, true};
}

Delivery deliverToToken(const std::string& token, std::string_view payload, std::chrono::milliseconds timeout) {
    std::string why;
    if (const auto socket = lookup(token, &why)) {
        Delivery d = deliver(*socket, payload, timeout);
        if (d.reached) return d;
        // A failed connect leaves reached false; its reason replaces the lookup's.
        why = d.answer;  // a program that ended without withdrawing its token
    }
    // An invalid token is refused before anything is kept, with the lookup's reason.
    if (!isValidToken(token)) return failed(why);
    // Only what the device would take is kept for it.
    std::string refused;
    if (!parsePayload(payload, &refused)) return failed("ERR " + refused);
    std::string notKept;
    if (!keep(token, payload, &notKept)) return failed(why + "; " + notKept);
    Delivery d = failed("kept until the device is back (" + why + ")");
    d.kept = true;
    return d;
}

}  // namespace pv::push
