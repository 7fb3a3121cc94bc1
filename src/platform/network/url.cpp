#include "platform/network/url.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "core/percent_coding.h"

namespace pv {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    return std::all_of(s.begin(), s.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

// RFC 3986 section 5.2.4.
std::string removeDotSegments(std::string_view path) {
    std::vector<std::string> out;
    const bool absolute = !path.empty() && path.front() == '/';
    std::size_t pos = absolute ? 1 : 0;
    bool trailingSlash = false;
    while (pos <= path.size()) {
        const std::size_t next = path.find('/', pos);
        const std::string_view seg =
            path.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
        const bool last = next == std::string_view::npos;
        if (seg == ".") {
            trailingSlash = last;
        } else if (seg == "..") {
            if (!out.empty()) out.pop_back();
            trailingSlash = last;
        } else {
            out.emplace_back(seg);
            trailingSlash = false;
        }
        if (last) break;
        pos = next + 1;
    }
    std::string result = absolute ? "/" : "";
    for (std::size_t i = 0; i < out.size(); ++i) {
        if (i) result += '/';
        result += out[i];
    }
    if (trailingSlash && (result.empty() || result.back() != '/')) result += '/';
    return result;
}

}  // namespace

std::optional<Url> Url::parse(std::string_view text) {
    // Surrounding white space and control characters never belong to a URL.
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
    if (std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7f || c == ' '; }))
        return std::nullopt;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos || !validScheme(text.substr(0, colon))) return std::nullopt;
    Url url;
    url.scheme_ = std::string(text.substr(0, colon));
    std::string_view rest = text.substr(colon + 1);
    if (const auto hash = rest.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(rest.substr(hash + 1));
        url.hasFragment_ = true;
        rest = rest.substr(0, hash);
    }
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        url.query_ = std::string(rest.substr(q + 1));
        url.hasQuery_ = true;
        rest = rest.substr(0, q);
    }
    if (rest.substr(0, 2) == "//") {
        url.hasAuthority_ = true;
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        std::string_view authority = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash);
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            std::string_view userinfo = authority.substr(0, at);
            authority = authority.substr(at + 1);
            url.hasUser_ = true;
            if (const auto c = userinfo.find(':'); c != std::string_view::npos) {
                url.user_ = std::string(userinfo.substr(0, c));
                url.password_ = std::string(userinfo.substr(c + 1));
                url.hasPassword_ = true;
            } else {
                url.user_ = std::string(userinfo);
            }
        }
        std::string_view portText;
        if (!authority.empty() && authority.front() == '[') {
            const auto close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            url.host_ = std::string(authority.substr(1, close - 1));
            std::string_view after = authority.substr(close + 1);
            if (!after.empty()) {
                if (after.front() != ':') return std::nullopt;
                portText = after.substr(1);
            }
        } else if (const auto c = authority.rfind(':'); c != std::string_view::npos) {
            url.host_ = std::string(authority.substr(0, c));
            portText = authority.substr(c + 1);
        } else {
            url.host_ = std::string(authority);
        }
        if (!portText.empty()) {
            if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) return std::nullopt;
            const int port = std::stoi(std::string(portText));
            if (port > 65535) return std::nullopt;
            url.port_ = port;
        }
    }
    url.path_ = std::string(rest);
    url.rebuild();
    return url;
}

std::optional<Url> Url::resolve(const Url& base, std::string_view reference) {
    while (!reference.empty() && static_cast<unsigned char>(reference.front()) <= 0x20) reference.remove_prefix(1);
    while (!reference.empty() && static_cast<unsigned char>(reference.back()) <= 0x20) reference.remove_suffix(1);
    if (const auto colon = reference.find(':');
        colon != std::string_view::npos && validScheme(reference.substr(0, colon)) &&
        reference.substr(0, colon).find('/') == std::string_view::npos) {
        return parse(reference);
    }
    if (reference.substr(0, 2) == "//") return parse(base.scheme_ + ":" + std::string(reference));
    Url url = base;
    url.hasFragment_ = false;
    url.fragment_.clear();
    std::string_view ref = reference;
    if (const auto hash = ref.find('#'); hash != std::string_view::npos) {
        url.fragment_ = std::string(ref.substr(hash + 1));
        url.hasFragment_ = true;
        ref = ref.substr(0, hash);
    }
    std::string_view refQuery;
    bool refHasQuery = false;
    if (const auto q = ref.find('?'); q != std::string_view::npos) {
        refQuery = ref.substr(q + 1);
        refHasQuery = true;
        ref = ref.substr(0, q);
    }
    if (ref.empty()) {
        if (refHasQuery) {
            url.query_ = std::string(refQuery);
            url.hasQuery_ = true;
        }
    } else {
        if (ref.front() == '/') {
            url.path_ = removeDotSegments(ref);
        } else {
            std::string merged;
            if (base.hasAuthority_ && base.path_.empty()) {
                merged = "/" + std::string(ref);
            } else {
                const auto slash = base.path_.rfind('/');
                merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) + std::string(ref);
            }
            url.path_ = removeDotSegments(merged);
        }
        url.query_ = std::string(refQuery);
        url.hasQuery_ = refHasQuery;
    }
    url.rebuild();
    return url;
}

Url Url::fileURL(std::string_view path) {
    static constexpr auto kPathBytes = PercentKeptBytes::alphanumericsAnd("/-._~");
    return *parse("file://" + percentEncode(path, kPathBytes));
}

int Url::effectivePort() const {
    if (port_) return *port_;
    return isHttps() ? 443 : 80;
}

bool Url::isHttps() const { return lower(scheme_) == "https"; }
bool Url::isFile() const { return lower(scheme_) == "file"; }

bool Url::isSameOrigin(const Url& other) const {
    return lower(scheme_) == lower(other.scheme_) && lower(host_) == lower(other.host_) &&
           effectivePort() == other.effectivePort();
}

std::string Url::requestTarget() const {
    std::string target = path_.empty() ? "/" : path_;
    if (hasQuery_) target += "?" + query_;
    return target;
}

std::string Url::lastPathComponent() const {
    std::string_view p = path_;
    while (p.size() > 1 && p.back() == '/') p.remove_suffix(1);
    const auto slash = p.rfind('/');
    return std::string(slash == std::string_view::npos ? p : p.substr(slash + 1));
}

std::string Url::pathExtension() const {
    const std::string last = lastPathComponent();
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0) return "";
    return last.substr(dot + 1);
}

std::string Url::decodedPath() const { return percentDecode(path_, false); }

void Url::rebuild() {
    text_ = scheme_ + ":";
    if (hasAuthority_) {
        text_ += "//";
        if (hasUser_) {
            text_ += user_;
            if (hasPassword_) text_ += ":" + password_;
            text_ += "@";
        }
        text_ += host_.find(':') != std::string::npos ? "[" + host_ + "]" : host_;
        if (port_) text_ += ":" + std::to_string(*port_);
    }
    text_ += path_;
    if (hasQuery_) text_ += "?" + query_;
    if (hasFragment_) text_ += "#" + fragment_;
}

}  // namespace pv
