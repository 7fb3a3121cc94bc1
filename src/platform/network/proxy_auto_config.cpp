#include "platform/network/proxy_auto_config.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <duktape.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/network/http_message.h"

namespace pv {

namespace {

// The standard helper functions of proxy scripts; dnsResolve and myIpAddress
// come from the host.
constexpr const char* kHelpers = R"JS(
function isPlainHostName(host) { return host.indexOf('.') < 0; }
function dnsDomainIs(host, domain) {
  return host.length >= domain.length && host.substring(host.length - domain.length) == domain;
}
function localHostOrDomainIs(host, hostdom) {
  return host == hostdom || (host.indexOf('.') < 0 && hostdom.indexOf(host + '.') == 0);
}
function isResolvable(host) { return dnsResolve(host) !== null; }
function __ipToNumber(ip) {
  var p = ip.split('.');
  if (p.length != 4) return null;
  var n = 0;
  for (var i = 0; i < 4; i++) {
    var v = parseInt(p[i], 10);
    if (isNaN(v) || v < 0 || v > 255) return null;
    n = n * 256 + v;
  }
  return n;
}
function isInNet(host, pattern, mask) {
  var ip = /^\d+\.\d+\.\d+\.\d+$/.test(host) ? host : dnsResolve(host);
  if (ip === null) return false;
  var a = __ipToNumber(ip), p = __ipToNumber(pattern), m = __ipToNumber(mask);
  if (a === null || p === null || m === null) return false;
  return ((a & m) >>> 0) == ((p & m) >>> 0);
}
function dnsDomainLevels(host) { return host.split('.').length - 1; }
function shExpMatch(str, shexp) {
  var re = shexp.replace(/[.+^${}()|[\]\\\/]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.');
  return new RegExp('^' + re + '$').test(str);
}
var __days = ['SUN', 'MON', 'TUE', 'WED', 'THU', 'FRI', 'SAT'];
var __months = ['JAN', 'FEB', 'MAR', 'APR', 'MAY', 'JUN', 'JUL', 'AUG', 'SEP', 'OCT', 'NOV', 'DEC'];
function __gmt(args) { return args.length > 0 && args[args.length - 1] === 'GMT'; }
function __inRange(v, a, b) { return a <= b ? (v >= a && v <= b) : (v >= a || v <= b); }
function weekdayRange() {
  var gmt = __gmt(arguments), n = arguments.length - (gmt ? 1 : 0);
  var now = new Date(), day = gmt ? now.getUTCDay() : now.getDay();
  var a = __days.indexOf(arguments[0]), b = n > 1 ? __days.indexOf(arguments[1]) : a;
  if (a < 0 || b < 0) return false;
  return __inRange(day, a, b);
}
function timeRange() {
  var gmt = __gmt(arguments), n = arguments.length - (gmt ? 1 : 0);
  var now = new Date();
  var h = gmt ? now.getUTCHours() : now.getHours(), m = gmt ? now.getUTCMinutes() : now.getMinutes();
  var s = gmt ? now.getUTCSeconds() : now.getSeconds(), a = arguments;
  if (n == 1) return h == a[0];
  if (n == 2) return __inRange(h, a[0], a[1] - 1) || (a[0] == a[1] && h == a[0]);
  var cur = h * 3600 + m * 60 + s;
  if (n == 4) return __inRange(cur, a[0] * 3600 + a[1] * 60, a[2] * 3600 + a[3] * 60 - 1);
  if (n == 6) return __inRange(cur, a[0] * 3600 + a[1] * 60 + a[2], a[3] * 3600 + a[4] * 60 + a[5]);
  return false;
}
function dateRange() {
  var gmt = __gmt(arguments), n = arguments.length - (gmt ? 1 : 0), a = [];
  for (var i = 0; i < n; i++) a.push(arguments[i]);
  var now = new Date();
  var d = gmt ? now.getUTCDate() : now.getDate(), mo = gmt ? now.getUTCMonth() : now.getMonth();
  var y = gmt ? now.getUTCFullYear() : now.getFullYear();
  function kind(v) { return typeof v === 'string' ? 'm' : (v > 31 ? 'y' : 'd'); }
  function val(v) { return typeof v === 'string' ? __months.indexOf(v) : v; }
  function cur(k) { return k == 'm' ? mo : (k == 'y' ? y : d); }
  if (n == 1) return cur(kind(a[0])) == val(a[0]);
  var half = n / 2;
  if (n % 2 != 0) return false;
  var from = 0, to = 0, now2 = 0;
  for (var j = 0; j < half; j++) {
    var k = kind(a[j]), scale = k == 'y' ? 10000 : (k == 'm' ? 100 : 1);
    from += val(a[j]) * scale; to += val(a[half + j]) * scale; now2 += cur(k) * scale;
  }
  return __inRange(now2, from, to);
}
)JS";

duk_ret_t dnsResolve(duk_context* ctx) {
    const char* host = duk_safe_to_string(ctx, 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        duk_push_null(ctx);
        return 1;
    }
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr, text, sizeof text);
    freeaddrinfo(res);
    duk_push_string(ctx, text);
    return 1;
}

duk_ret_t myIpAddress(duk_context* ctx) {
    ifaddrs* list = nullptr;
    std::string found = "127.0.0.1";
    if (getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i; i = i->ifa_next) {
            if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
            if (std::strncmp(text, "127.", 4) != 0) {
                found = text;
                break;
            }
        }
        freeifaddrs(list);
    }
    duk_push_string(ctx, found.c_str());
    return 1;
}

duk_ret_t runScript(duk_context* ctx, void* udata) {
    auto* args = static_cast<std::pair<const std::string*, const Url*>*>(udata);
    duk_push_c_function(ctx, dnsResolve, 1);
    duk_put_global_string(ctx, "dnsResolve");
    duk_push_c_function(ctx, myIpAddress, 0);
    duk_put_global_string(ctx, "myIpAddress");
    duk_eval_string_noresult(ctx, kHelpers);
    duk_push_lstring(ctx, args->first->data(), args->first->size());
    duk_eval_noresult(ctx);
    duk_get_global_string(ctx, "FindProxyForURL");
    duk_push_string(ctx, args->second->absoluteString().c_str());
    duk_push_string(ctx, args->second->host().c_str());
    duk_call(ctx, 2);
    return 1;
}

// In the child: evaluate and write the answer, "=" + text or "!" + reason.
[[noreturn]] void childEvaluate(int fd, const std::string& script, const Url& url) {
    std::string answer = "!no result";
    if (duk_context* ctx = duk_create_heap_default()) {
        std::pair<const std::string*, const Url*> args{&script, &url};
        if (duk_safe_call(ctx, runScript, &args, 0, 1) == DUK_EXEC_SUCCESS) {
            if (duk_is_string(ctx, -1)) answer = std::string("=") + duk_get_string(ctx, -1);
        } else {
            answer = std::string("!") + duk_safe_to_string(ctx, -1);
        }
        duk_destroy_heap(ctx);
    }
    const char* p = answer.data();
    std::size_t left = answer.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(0);
}

struct Evaluation : std::enable_shared_from_this<Evaluation> {
    Evaluation(boost::asio::io_context& io, int fd, pid_t pid)
        : pipe(io, fd), timer(io), child(pid) {}
    boost::asio::posix::stream_descriptor pipe;
    boost::asio::steady_timer timer;
    pid_t child;
    std::string output;
    std::array<char, 4096> buffer{};
    bool finished = false;
    std::function<void(std::optional<std::vector<ProxyChoice>>)> done;

    void read() {
        pipe.async_read_some(boost::asio::buffer(buffer), [self = shared_from_this()](const boost::system::error_code& ec, std::size_t n) {
            self->output.append(self->buffer.data(), n);
            if (!ec && self->output.size() < (1 << 20)) return self->read();
            self->finish(false);
        });
    }

    void finish(bool timedOut) {
        if (finished) return;
        finished = true;
        timer.cancel();
        boost::system::error_code ignored;
        pipe.close(ignored);
        if (timedOut) ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        if (timedOut || output.empty() || output.front() != '=') return done(std::nullopt);
        auto choices = parseProxyAutoConfigResult(std::string_view(output).substr(1));
        if (choices.empty()) return done(std::nullopt);
        done(std::move(choices));
    }
};

std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

std::optional<std::pair<std::string, int>> hostPort(std::string_view text, int defaultPort) {
    std::string t = trim(text);
    if (t.empty()) return std::nullopt;
    const auto colon = t.rfind(':');
    if (colon == std::string::npos || t.find(']') != std::string::npos && colon < t.find(']'))
        return std::make_pair(t, defaultPort);
    const std::string portText = t.substr(colon + 1);
    if (portText.empty() || portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit))
        return std::nullopt;
    const int port = std::stoi(portText);
    if (port <= 0 || port > 65535) return std::nullopt;
    return std::make_pair(t.substr(0, colon), port);
}

}  // namespace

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
        if (space == std::string::npos) continue;
        const bool socks = kind == "socks" || kind == "socks5" || kind == "socks4";
        if (!socks && kind != "proxy" && kind != "http" && kind != "https") continue;
        auto hp = hostPort(entry.substr(space + 1), socks ? 1080 : 80);
        if (!hp) continue;
        out.push_back({socks ? ProxyChoice::Kind::Socks : ProxyChoice::Kind::Http, hp->first, hp->second});
    }
    return out;
}

void evaluateProxyAutoConfig(RunLoop& loop, std::string script, const Url& url, std::chrono::milliseconds timeLimit,
                             std::function<void(std::optional<std::vector<ProxyChoice>>)> done) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        loop.post([done] { done(std::nullopt); });
        return;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        loop.post([done] { done(std::nullopt); });
        return;
    }
    if (pid == 0) {
        ::close(fds[0]);
        // A second guard in case the parent is gone.
        ::alarm(static_cast<unsigned>(std::max<long long>(1, timeLimit.count() / 1000 + 2)));
        childEvaluate(fds[1], script, url);
    }
    ::close(fds[1]);
    loop.post([&loop, fd = fds[0], pid, timeLimit, done = std::move(done)]() mutable {
        auto eval = std::make_shared<Evaluation>(loop.context(), fd, pid);
        eval->done = std::move(done);
        eval->timer.expires_after(timeLimit);
        eval->timer.async_wait([eval](const boost::system::error_code& ec) {
            if (!ec) eval->finish(true);
        });
        eval->read();
    });
}

std::vector<ProxyChoice> environmentProxiesForURL(const Url& url) {
    auto env = [](const char* lower, const char* upper) -> std::string {
        if (const char* v = std::getenv(lower); v && *v) return v;
        if (const char* v = std::getenv(upper); v && *v) return v;
        return "";
    };
    const std::string host = toLower(url.host());
    const std::string noProxy = env("no_proxy", "NO_PROXY");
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
    std::string proxy = url.isHttps() ? env("https_proxy", "HTTPS_PROXY") : env("http_proxy", "HTTP_PROXY");
    if (proxy.empty()) proxy = env("all_proxy", "ALL_PROXY");
    if (proxy.empty()) return {};
    bool socks = false;
    if (const auto scheme = proxy.find("://"); scheme != std::string::npos) {
        const std::string s = toLower(proxy.substr(0, scheme));
        socks = s.rfind("socks", 0) == 0;
        proxy = proxy.substr(scheme + 3);
    }
    if (const auto at = proxy.rfind('@'); at != std::string::npos) proxy = proxy.substr(at + 1);
    if (const auto slash = proxy.find('/'); slash != std::string::npos) proxy = proxy.substr(0, slash);
    auto hp = hostPort(proxy, socks ? 1080 : 80);
    if (!hp) return {};
    return {ProxyChoice{socks ? ProxyChoice::Kind::Socks : ProxyChoice::Kind::Http, hp->first, hp->second}};
}

}  // namespace pv
