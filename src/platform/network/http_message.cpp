/*
 * Implements case-insensitive header storage and builds request and response messages. It also
 * writes a request's target in the form a server, a proxy or a CONNECT tunnel expects. Header
 * look-ups, replacements and removals act on the first field whose name matches without case, and
 * field order is kept.
 */
#include "platform/network/http_message.h"

#include <algorithm>
#include <cctype>

namespace pv {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    // Lengths must match first. Characters are compared as unsigned char so that tolower gets
    // valid values for bytes above 127.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

std::string toLower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

const std::string* HttpHeaders::find(std::string_view name) const {
    for (const auto& [k, v] : fields_)
        if (equalsIgnoringCase(k, name)) return &v;
    return nullptr;
}

std::string HttpHeaders::get(std::string_view name) const {
    const std::string* v = find(name);
    return v ? *v : std::string();
}

void HttpHeaders::set(std::string name, std::string value) {
    // Replaces the first field named alike and keeps its position and original name spelling; only
    // a new name is appended.
    for (auto& [k, v] : fields_) {
        if (equalsIgnoringCase(k, name)) {
            v = std::move(value);
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::append(std::string name, std::string value) {
    for (auto& [k, v] : fields_) {
        if (equalsIgnoringCase(k, name)) {
            // Appending "b" to an existing "a" gives "a, b".
            v += ", " + value;
            return;
        }
    }
    fields_.emplace_back(std::move(name), std::move(value));
}

bool HttpHeaders::remove(std::string_view name) {
    const auto it = std::find_if(fields_.begin(), fields_.end(),
                                 [&](const Field& f) { return equalsIgnoringCase(f.first, name); });
    if (it == fields_.end()) return false;
    // Only the first matching field is removed.
    fields_.erase(it);
    return true;
}

Dictionary HttpHeaders::toDictionary() const {
    Dictionary d;
    for (const auto& [k, v] : fields_) d.set(k, v);
    return d;
}

HttpHeaders HttpHeaders::fromDictionary(const Dictionary& d) {
    HttpHeaders h;
    for (const auto& [k, v] : d)
        if (v.isString()) h.set(k, v.string());
    return h;
}

HttpMessage HttpMessage::request(std::string method, Url url, bool httpVersionOne) {
    HttpMessage m;
    m.isRequest_ = true;
    m.method_ = std::move(method);
    m.url_ = std::move(url);
    m.version_ = httpVersionOne ? "HTTP/1.0" : "HTTP/1.1";
    return m;
}

HttpMessage HttpMessage::tunnel(const Url& url) {
    HttpMessage m = request("CONNECT", url, false);
    m.targetForm_ = RequestTargetForm::Authority;
    // Host carries the same host:port as the request line.
    m.headers_.set("Host", m.requestTarget());
    return m;
}

namespace {

// A literal IPv6 address goes in brackets.
std::string hostText(const Url& url) {
    // For example, host ::1 is written as [::1].
    return url.host().find(':') != std::string::npos ? "[" + url.host() + "]" : url.host();
}

}  // namespace

std::string HttpMessage::requestTarget() const {
    switch (targetForm_) {
        case RequestTargetForm::Authority:
            // The port is always written here, taken from the URL's effective port.
            return hostText(url_) + ":" + std::to_string(url_.effectivePort());
        case RequestTargetForm::Absolute: {
            // Never the URL's user and password, nor its fragment.
            std::string target = url_.scheme() + "://" + hostText(url_);
            // The port appears only when the URL names one.
            if (url_.port()) target += ":" + std::to_string(*url_.port());
            return target + url_.requestTarget();
        }
        case RequestTargetForm::Origin: break;
    }
    return url_.requestTarget();
}

HttpMessage HttpMessage::response(int status, std::string statusLine, std::string version) {
    HttpMessage m;
    m.isRequest_ = false;
    m.status_ = status;
    m.statusLine_ = std::move(statusLine);
    m.version_ = std::move(version);
    return m;
}

}  // namespace pv
