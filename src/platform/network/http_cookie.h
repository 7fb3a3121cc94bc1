// Cookies as servers set them ("Set-Cookie") and the shared store that
// hands them back for a URL.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/network/url.h"

namespace pv {

struct HttpCookie {
    std::string name;
    std::string value;
    std::string domain;  // lower case; a leading "." matches subdomains
    std::string path = "/";
    std::optional<double> expiresSince1970;  // none: a session cookie
    bool secure = false;
    bool httpOnly = false;
    bool hostOnly = true;

    bool isSessionOnly() const { return !expiresSince1970; }
    bool matches(const Url& url) const;
    bool sameIdentity(const HttpCookie& o) const {
        return name == o.name && domain == o.domain && path == o.path;
    }
    bool operator==(const HttpCookie&) const = default;

    // The cookies of a response's "Set-Cookie" fields for the URL; fields that
    // fail to parse or name a foreign domain are skipped.
    static std::vector<HttpCookie> fromSetCookieFields(const std::vector<std::string>& fields, const Url& url);
};

class HttpCookieStorage {
public:
    static HttpCookieStorage& shared();

    // Replaces cookies with the same name, domain and path; an expired cookie removes its twin.
    void setCookies(const std::vector<HttpCookie>& cookies);
    void setCookie(const HttpCookie& cookie);
    void deleteCookie(const HttpCookie& cookie);
    std::vector<HttpCookie> cookiesForURL(const Url& url) const;
    std::vector<HttpCookie> cookies() const;
    void removeAll();

private:
    mutable std::mutex mutex_;
    std::vector<HttpCookie> cookies_;
};

}  // namespace pv
