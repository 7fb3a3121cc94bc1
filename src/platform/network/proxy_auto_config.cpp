/*
 * Chooses proxies for a URL either by running a proxy script in a separate helper process under a
 * time limit or by reading the usual proxy environment variables. For a script, spawnHelper starts
 * the helper with pipes. On the run loop's thread an Evaluation then writes the URL, host and
 * script to the helper's input and reads its output to the end. finish reaps the child and parses
 * an "=" answer with parseProxyAutoConfigResult. A timer kills the helper when the limit passes,
 * and done receives nullopt on spawn failure, timeout, a "!" answer or no usable entries.
 */
#include "platform/network/proxy_auto_config.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#include <boost/asio/write.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "core/log.h"
#include "platform/network/http_message.h"

namespace pv {

namespace {

// The helper program that runs the script: next to the running program when
// installed, else where this build put it.
std::string helperPath() {
    std::error_code ec;
    // /proc/self/exe names the running program; when it cannot be read, or the helper is not
    // beside it, the build path is used.
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto beside = self.parent_path() / kProxyAutoConfigHelper;
        if (std::filesystem::exists(beside, ec)) return beside.string();
    }
    return PV_PAC_HELPER_BUILD_PATH;
}

// One run of the helper: the request written to its input, the answer read
// from its output ("=" + text or "!" + reason), killed when its time is up.
struct Evaluation : std::enable_shared_from_this<Evaluation> {
    // The stream descriptors take ownership of the pipe ends and close them when the Evaluation is
    // destroyed.
    Evaluation(boost::asio::io_context& io, int inFd, int outFd, pid_t pid)
        : input(io, inFd), output(io, outFd), timer(io), child(pid) {}
    boost::asio::posix::stream_descriptor input;
    boost::asio::posix::stream_descriptor output;
    boost::asio::steady_timer timer;
    pid_t child;
    std::string request;
    std::string answer;
    std::array<char, 4096> buffer{};
    bool finished = false;
    std::function<void(std::optional<std::vector<ProxyChoice>>)> done;

    void write() {
        // The handler's copy of shared_from_this keeps the Evaluation alive until the write ends.
        boost::asio::async_write(input, boost::asio::buffer(request),
                                 [self = shared_from_this()](const boost::system::error_code&, std::size_t) {
                                     // End of input: the helper starts (a failed write shows as no answer).
                                     boost::system::error_code ignored;
                                     self->input.close(ignored);
                                 });
    }

    void read() {
        output.async_read_some(boost::asio::buffer(buffer), [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            self->answer.append(self->buffer.data(), n);
            // Reads until an error, which includes end of file, or until the answer reaches 1 MiB;
            // both end in finish(false).
            if (!ec && self->answer.size() < (1 << 20)) return self->read();
            self->finish(false);
        });
    }

    void finish(bool timedOut) {
        // The timer and the reader can both reach here; the first call wins. Closing the pipes
        // cancels pending reads and writes, whose handlers then call finish again and return at
        // once.
        if (finished) return;
        finished = true;
        timer.cancel();
        boost::system::error_code ignored;
        input.close(ignored);
        output.close(ignored);
        if (timedOut) ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // Only an answer starting with "=" is parsed; its text follows the "=".
        if (timedOut || answer.empty() || answer.front() != '=') return done(std::nullopt);
        auto choices = parseProxyAutoConfigResult(std::string_view(answer).substr(1));
        if (choices.empty()) return done(std::nullopt);
        done(std::move(choices));
    }
};

// Starts the helper with pipes on its standard input and output; the pid,
// or -1. posix_spawn starts a new program without running anything of this
// (multi-threaded) process in the child.
pid_t spawnHelper(long timeLimitSeconds, int& inFd, int& outFd) {
    int in[2], out[2];
    // O_CLOEXEC keeps these ends out of other programs this process starts; dup2 in the spawn
    // gives the child plain descriptors 0 and 1.
    if (::pipe2(in, O_CLOEXEC) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return -1;
    }
    const std::string path = helperPath();
    const std::string limit = std::to_string(timeLimitSeconds);
    char* const argv[] = {const_cast<char*>(path.c_str()), const_cast<char*>(limit.c_str()), nullptr};
    // The helper runs with an empty environment.
    char* const envp[] = {nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    if (rc != 0) {
        log::writef(log::Level::Error, "proxy script helper %s cannot start: %s", path.c_str(), std::strerror(rc));
        ::close(in[1]);
        ::close(out[0]);
        return -1;
    }
    // The parent keeps the write end of the helper's input and the read end of its output.
    inFd = in[1];
    outFd = out[0];
    return pid;
}

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::optional<std::pair<std::string, int>> hostPort(std::string_view text, int defaultPort) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    // The last colon starts a port unless it lies before a ']': "[::1]:8080" gives ("[::1]",
    // 8080), "[::1]" takes the default port, and the brackets stay in the host.
    const auto colon = t.rfind(':');
    if (colon == std::string::npos || (t.find(']') != std::string::npos && colon < t.find(']')))
        return std::make_pair(t, defaultPort);
    const std::string portText = t.substr(colon + 1);
    // A port must be 1 to 5 digits and within 1–65535; "cache:" or "cache:99999" reject the entry
    // instead of taking the default port.
    if (portText.empty() || portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
        return std::nullopt;
    const int port = std::stoi(portText);
    if (port <= 0 || port > 65535) return std::nullopt;
    return std::make_pair(t.substr(0, colon), port);
}

}  // namespace

// Entries are split on ';' and the kind is matched case-insensitively; order is kept, and unknown
// kinds or bad addresses are skipped: "PROXY a:8080; SOCKS b; DIRECT" gives Http a:8080, Socks
// b:1080 and a default ProxyChoice.
std::vector<ProxyChoice> parseProxyAutoConfigResult(std::string_view result) {
    std::vector<ProxyChoice> out;
    while (!result.empty()) {
        const auto semi = result.find(';');
        const std::string entry = trim(result.substr(0, semi));
        result = semi == std::string_view::npos ? std::string_view{} : result.substr(semi + 1);
        const auto space = entry.find(' ');
        const std::string kind = toLower(entry.substr(0, space));
        if (kind == "direct") {
            out.push_back({});
            continue;
        }
        // Checked after DIRECT, so a bare "DIRECT" is kept while any other kind with no address is
        // skipped.
        if (space == std::string::npos) continue;
        ProxyChoice::Kind k;
        if (kind == "socks" || kind == "socks5") k = ProxyChoice::Kind::Socks;
        else if (kind == "socks4") k = ProxyChoice::Kind::Socks4;
        else if (kind == "proxy" || kind == "http" || kind == "https") k = ProxyChoice::Kind::Http;
        else continue;
        // HTTP kinds default to port 80, SOCKS kinds to 1080.
        auto hp = hostPort(entry.substr(space + 1), k == ProxyChoice::Kind::Http ? 80 : 1080);
        if (!hp) continue;
        out.push_back({k, hp->first, hp->second});
    }
    return out;
}

void evaluateProxyAutoConfig(RunLoop& loop, std::string script, const Url& url, std::chrono::milliseconds timeLimit,
                             std::function<void(std::optional<std::vector<ProxyChoice>>)> done) {
    int inFd = -1, outFd = -1;
    // The helper also ends itself a little after the limit, in case we are gone.
    const pid_t pid = spawnHelper(std::max<long long>(1, timeLimit.count() / 1000 + 2), inFd, outFd);
    if (pid < 0) {
        // Posted rather than called, so done never runs inside the caller's own frame.
        loop.post([done] { done(std::nullopt); });
        return;
    }
    // The URL and the host each take one line; the script comes last and runs to the end of the
    // input, so it may contain newlines.
    std::string request = url.absoluteString() + "\n" + url.host() + "\n" + std::move(script);
    loop.post([&loop, inFd, outFd, pid, timeLimit, request = std::move(request), done = std::move(done)]() mutable {
        // Built on the loop's thread with the loop's context; the timer and both handlers hold
        // shared copies, so the Evaluation lives until the last of them finishes.
        auto eval = std::make_shared<Evaluation>(loop.context(), inFd, outFd, pid);
        eval->done = std::move(done);
        eval->request = std::move(request);
        eval->timer.expires_after(timeLimit);
        eval->timer.async_wait([eval](const boost::system::error_code& ec) {
            if (!ec) eval->finish(true);
        });
        eval->write();
        eval->read();
    });
}

std::vector<ProxyChoice> environmentProxiesForURL(const Url& url) {
    return environmentProxiesForURL(url, [](const char* name) { return std::getenv(name); });
}

// For each variable the lower-case name wins over the upper-case one, and an empty value counts as
// unset.
std::vector<ProxyChoice> environmentProxiesForURL(const Url& url, const EnvironmentLookup& lookup) {
    auto env = [&](const char* lower, const char* upper) -> std::string {
        if (const char* v = lookup(lower); v && *v) return v;
        if (const char* v = lookup(upper); v && *v) return v;
        return "";
    };
    // Asked for every request: the exceptions are read only when there is a proxy.
    std::string proxy = url.isHttps() ? env("https_proxy", "HTTPS_PROXY") : env("http_proxy", "HTTP_PROXY");
    // The scheme's own variable is tried first, then all_proxy; with neither set the list is empty
    // and no_proxy is never read.
    if (proxy.empty()) proxy = env("all_proxy", "ALL_PROXY");
    if (proxy.empty()) return {};
    const std::string host = toLower(url.host());
    const std::string noProxy = env("no_proxy", "NO_PROXY");
    // no_proxy items are comma-separated and compared case-insensitively; "*" matches every host.
    // A leading dot and any port are dropped, and an item matches the host itself or any name
    // ending in "." plus the item: ".corp" matches "a.corp" and "corp" but not "acorp".
    for (std::string_view rest = noProxy; !rest.empty();) {
        const auto comma = rest.find(',');
        std::string item = toLower(trim(rest.substr(0, comma)));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
        if (item.empty()) continue;
        if (item == "*") return {};
        if (item.front() == '.') item.erase(0, 1);
        if (const auto colon = item.find(':'); colon != std::string::npos) item = item.substr(0, colon);
        if (host == item || (host.size() > item.size() && host.compare(host.size() - item.size(), item.size(), item) == 0 &&
                             host[host.size() - item.size() - 1] == '.'))
            return {};
    }
    ProxyChoice::Kind kind = ProxyChoice::Kind::Http;
    // socks4 and socks4a give Socks4, any other scheme starting with "socks" gives Socks, and
    // every other scheme, https included, stays HTTP.
    if (const auto scheme = proxy.find("://"); scheme != std::string::npos) {
        const std::string s = toLower(proxy.substr(0, scheme));
        if (s == "socks4" || s == "socks4a") kind = ProxyChoice::Kind::Socks4;
        else if (s.rfind("socks", 0) == 0) kind = ProxyChoice::Kind::Socks;
        proxy = proxy.substr(scheme + 3);
    }
    if (const auto at = proxy.rfind('@'); at != std::string::npos) proxy = proxy.substr(at + 1);
    if (const auto slash = proxy.find('/'); slash != std::string::npos) proxy = proxy.substr(0, slash);
    auto hp = hostPort(proxy, kind == ProxyChoice::Kind::Http ? 80 : 1080);
    if (!hp) return {};
    return {ProxyChoice{kind, hp->first, hp->second}};
}

}  // namespace pv
