// An HTTP message as the engine prepares and reads it: request line or
// status line and an ordered list of header fields with case-insensitive
// look-up.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/value.h"
#include "platform/network/url.h"

namespace pv {

bool equalsIgnoringCase(std::string_view a, std::string_view b);
std::string toLower(std::string_view s);

// Header fields in the order set; names compare without case. Setting an
// existing name replaces its value in place.
class HttpHeaders {
public:
    using Field = std::pair<std::string, std::string>;

    const std::string* find(std::string_view name) const;
    std::string get(std::string_view name) const;  // "" when missing
    bool contains(std::string_view name) const { return find(name) != nullptr; }
    void set(std::string name, std::string value);
    // Appends a repeated field's value with ", " (as a parsed response's fields are combined).
    void append(std::string name, std::string value);
    bool remove(std::string_view name);
    void clear() { fields_.clear(); }
    std::size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    auto begin() const { return fields_.begin(); }
    auto end() const { return fields_.end(); }

    Dictionary toDictionary() const;
    static HttpHeaders fromDictionary(const Dictionary& d);
    bool operator==(const HttpHeaders&) const = default;

private:
    std::vector<Field> fields_;
};

// How a request line names what it asks for: a server is given the path and
// query; an HTTP proxy the whole URL; a proxy asked for a tunnel (CONNECT)
// the host and port.
enum class RequestTargetForm { Origin, Absolute, Authority };

class HttpMessage {
public:
    static HttpMessage request(std::string method, Url url, bool httpVersionOne);
    // The CONNECT that asks an HTTP proxy for a tunnel to the URL's host and port.
    static HttpMessage tunnel(const Url& url);
    static HttpMessage response(int status, std::string statusLine, std::string version);

    bool isRequest() const { return isRequest_; }
    const std::string& method() const { return method_; }
    const Url& url() const { return url_; }
    RequestTargetForm targetForm() const { return targetForm_; }
    void setTargetForm(RequestTargetForm form) { targetForm_ = form; }
    // The target as the request line carries it.
    std::string requestTarget() const;
    bool isHttp10() const { return version_ == "HTTP/1.0"; }
    const std::string& version() const { return version_; }
    int statusCode() const { return status_; }
    const std::string& statusLine() const { return statusLine_; }

    HttpHeaders& headers() { return headers_; }
    const HttpHeaders& headers() const { return headers_; }
    // Each "Set-Cookie" field of a response, uncombined.
    std::vector<std::string>& setCookieFields() { return setCookies_; }
    const std::vector<std::string>& setCookieFields() const { return setCookies_; }
    bool headerComplete() const { return headerComplete_; }
    void setHeaderComplete(bool v) { headerComplete_ = v; }

private:
    bool isRequest_ = true;
    std::string method_, version_ = "HTTP/1.1", statusLine_;
    Url url_;
    RequestTargetForm targetForm_ = RequestTargetForm::Origin;
    int status_ = 0;
    HttpHeaders headers_;
    std::vector<std::string> setCookies_;
    bool headerComplete_ = false;
};

}  // namespace pv
