/*
 * Parses Set-Cookie fields into HttpCookie values, matches cookies against a URL, and keeps them
 * in a process-wide store guarded by a mutex. fromSetCookieFields sets each cookie's domain to the
 * request host and its path to the URL's directory, then applies the attributes. matches checks
 * expiry, the secure flag, the domain and the path in turn. The store replaces cookies by name,
 * domain and path, and returns the matches for a URL with the longest path first.
 */
#include "platform/network/http_cookie.h"

#include <algorithm>
#include <chrono>
#include <ctime>

#include "platform/network/http_message.h"

namespace pv {

namespace {

double nowSince1970() {
    // Seconds since the Unix epoch as a double, the unit of expiresSince1970.
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return std::string(s);
}

std::optional<double> parseCookieDate(const std::string& text) {
    static const char* formats[] = {"%a, %d %b %Y %H:%M:%S", "%a, %d-%b-%Y %H:%M:%S", "%a, %d-%b-%y %H:%M:%S",
                                    "%a %b %d %H:%M:%S %Y"};
    // Formats are tried in order and the first one strptime accepts wins; characters after the
    // matched part are ignored. timegm reads the result as UTC.
    for (const char* f : formats) {
        std::tm tm{};
        const char* end = ::strptime(text.c_str(), f, &tm);
        if (!end) continue;
        // A tm_year below 70 is moved a century forward, so a year that parsed as 1950 becomes
        // 2050.
        if (tm.tm_year < 70) tm.tm_year += 100;
        return static_cast<double>(::timegm(&tm));
    }
    return std::nullopt;
}

std::string defaultPath(const Url& url) {
    const std::string& p = url.path();
    // The URL's directory: "/a/b/c" gives "/a/b", "/a" gives "/", and an empty or relative path
    // gives "/".
    if (p.empty() || p.front() != '/') return "/";
    const auto slash = p.rfind('/');
    return slash == 0 ? "/" : p.substr(0, slash);
}

bool domainMatches(const std::string& host, const std::string& domain, bool hostOnly) {
    std::string d = domain;
    if (!d.empty() && d.front() == '.') d.erase(0, 1);
    if (host == d) return true;
    if (hostOnly) return false;
    return host.size() > d.size() && host.compare(host.size() - d.size(), d.size(), d) == 0 &&
           host[host.size() - d.size() - 1] == '.';
}

}  // namespace

bool HttpCookie::matches(const Url& url) const {
    // A cookie whose expiry is now or in the past never matches.
    if (expiresSince1970 && *expiresSince1970 <= nowSince1970()) return false;
    if (secure && !url.isHttps()) return false;
    if (!domainMatches(toLower(url.host()), domain, hostOnly)) return false;
    const std::string requestPath = url.path().empty() ? "/" : url.path();
    if (requestPath == path) return true;
    if (requestPath.compare(0, path.size(), path) != 0) return false;
    // A path matches as a prefix only at a segment boundary. Path "/docs" matches "/docs" and
    // "/docs/a" but not "/docsx"; path "/docs/" matches "/docs/a".
    return path.back() == '/' || requestPath[path.size()] == '/';
}

std::vector<HttpCookie> HttpCookie::fromSetCookieFields(const std::vector<std::string>& fields, const Url& url) {
    std::vector<HttpCookie> out;
    const std::string host = toLower(url.host());
    for (const std::string& field : fields) {
        std::string_view rest = field;
        const auto semi = rest.find(';');
        const std::string pair = std::string(rest.substr(0, semi));
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
        const auto eq = pair.find('=');
        // A field with no '=' in its first segment, or with an empty name, yields no cookie.
        if (eq == std::string::npos) continue;
        HttpCookie c;
        c.name = trim(pair.substr(0, eq));
        c.value = trim(pair.substr(eq + 1));
        if (c.name.empty()) continue;
        c.domain = host;
        c.path = defaultPath(url);
        std::optional<double> maxAge;
        bool foreign = false;
        while (!rest.empty()) {
            const auto next = rest.find(';');
            const std::string attr = trim(rest.substr(0, next));
            rest = next == std::string_view::npos ? std::string_view{} : rest.substr(next + 1);
            const auto aeq = attr.find('=');
            const std::string key = toLower(trim(attr.substr(0, aeq)));
            const std::string val = aeq == std::string::npos ? "" : trim(attr.substr(aeq + 1));
            if (key == "domain" && !val.empty()) {
                std::string d = toLower(val);
                if (d.front() == '.') d.erase(0, 1);
                // A Domain attribute that the request host does not fall within marks the cookie
                // foreign. The cookie is dropped once its attributes have been read.
                if (!domainMatches(host, d, false)) foreign = true;
                c.domain = "." + d;
                c.hostOnly = false;
            } else if (key == "path" && !val.empty() && val.front() == '/') {
                c.path = val;
            } else if (key == "expires") {
                if (auto t = parseCookieDate(val)) c.expiresSince1970 = t;
            } else if (key == "max-age") {
                try {
                    // An unparseable Max-Age is ignored.
                    maxAge = std::stod(val);
                } catch (...) {
                }
            } else if (key == "secure") {
                c.secure = true;
            } else if (key == "httponly") {
                c.httpOnly = true;
            }
        }
        if (foreign) continue;
        // Max-Age wins over Expires in whatever order they appear. Max-Age 3600 expires an hour
        // from now. A value of 0 or less gives a past time, which setCookie uses to delete the
        // stored twin.
        if (maxAge) c.expiresSince1970 = nowSince1970() + *maxAge;
        out.push_back(std::move(c));
    }
    return out;
}

HttpCookieStorage& HttpCookieStorage::shared() {
    // Allocated once and never deleted, so the store stays usable while the process exits.
    static auto* storage = new HttpCookieStorage;
    return *storage;
}

void HttpCookieStorage::setCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); }),
                   cookies_.end());
    // The twin is removed first, so an expired cookie deletes an existing one without being stored
    // itself.
    if (cookie.expiresSince1970 && *cookie.expiresSince1970 <= nowSince1970()) return;
    cookies_.push_back(cookie);
}

void HttpCookieStorage::setCookies(const std::vector<HttpCookie>& cookies) {
    // Each cookie takes the lock separately, so another thread may see the batch half applied.
    for (const auto& c : cookies) setCookie(c);
}

void HttpCookieStorage::deleteCookie(const HttpCookie& cookie) {
    std::lock_guard lock(mutex_);
    cookies_.erase(std::remove_if(cookies_.begin(), cookies_.end(), [&](const HttpCookie& c) { return c.sameIdentity(cookie); }),
                   cookies_.end());
}

std::vector<HttpCookie> HttpCookieStorage::cookiesForURL(const Url& url) const {
    std::lock_guard lock(mutex_);
    std::vector<HttpCookie> out;
    for (const auto& c : cookies_)
        if (c.matches(url)) out.push_back(c);
    // Longer paths first, as browsers send them.
    std::stable_sort(out.begin(), out.end(), [](const HttpCookie& a, const HttpCookie& b) { return a.path.size() > b.path.size(); });
    return out;
}

std::vector<HttpCookie> HttpCookieStorage::cookies() const {
    std::lock_guard lock(mutex_);
    return cookies_;
}

void HttpCookieStorage::removeAll() {
    std::lock_guard lock(mutex_);
    cookies_.clear();
}

}  // namespace pv
