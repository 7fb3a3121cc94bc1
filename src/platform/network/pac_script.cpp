/*
 * Runs a proxy auto-config script in a new Duktape heap for each call: it registers two host
 * functions, evaluates the helper library and then the script, and calls FindProxyForURL(url,
 * host). Every step that can throw runs inside duk_safe_call, so a script error comes back as "!"
 * plus its text instead of unwinding through C++. The heap is destroyed after the call, so no
 * script state carries over to the next call.
 */
#include "platform/network/pac_script.h"

#include <arpa/inet.h>
#include <duktape.h>
#include <ifaddrs.h>
#include <netdb.h>

#include <cstring>
#include <utility>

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

// IPv4 only: the first address getaddrinfo returns is given back as dotted text, and null when
// there is none, which isResolvable and isInNet test for. The script waits while the name is
// looked up.
duk_ret_t dnsResolve(duk_context* ctx) {
    const char* host = duk_safe_to_string(ctx, 0);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* res = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &res) != 0 || !res) {
        duk_push_null(ctx);
        return 1;
    }
    // INET_ADDRSTRLEN fits the longest dotted quad with its terminating zero.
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

// Holds references only; it lives on evaluatePacScript's stack for the whole safe call.
struct PacCall {
    const std::string& script;
    const std::string& url;
    const std::string& host;
};

duk_ret_t runScript(duk_context* ctx, void* udata) {
    auto* args = static_cast<PacCall*>(udata);
    // The host functions are set before the helpers and the helpers before the script, so
    // top-level script code can already call them.
    duk_push_c_function(ctx, dnsResolve, 1);
    duk_put_global_string(ctx, "dnsResolve");
    duk_push_c_function(ctx, myIpAddress, 0);
    duk_put_global_string(ctx, "myIpAddress");
    duk_eval_string_noresult(ctx, kHelpers);
    duk_push_lstring(ctx, args->script.data(), args->script.size());
    duk_eval_noresult(ctx);
    // Looked up only after the script ran, since the script defines it; if it is missing, duk_call
    // throws and the safe call reports the error.
    duk_get_global_string(ctx, "FindProxyForURL");
    duk_push_string(ctx, args->url.c_str());
    duk_push_string(ctx, args->host.c_str());
    duk_call(ctx, 2);
    // One result: the value FindProxyForURL returned, left on top of the stack.
    return 1;
}

}  // namespace

std::string evaluatePacScript(const std::string& script, const std::string& url, const std::string& host) {
    // Kept when the function returns something that is not a string.
    std::string answer = "!no result";
    duk_context* ctx = duk_create_heap_default();
    if (!ctx) return "!no script engine";
    PacCall call{script, url, host};
    // No arguments and one return value, so stack index -1 holds either the result or the error.
    if (duk_safe_call(ctx, runScript, &call, 0, 1) == DUK_EXEC_SUCCESS) {
        if (duk_is_string(ctx, -1)) answer = std::string("=") + duk_get_string(ctx, -1);
    } else {
        answer = std::string("!") + duk_safe_to_string(ctx, -1);
    }
    duk_destroy_heap(ctx);
    return answer;
}

}  // namespace pv
