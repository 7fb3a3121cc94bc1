// A URL as the request engine sees it: scheme, optional user and password,
// host, optional port, path, query and fragment. Parsing is lenient about
// case but strict about structure; anything without a scheme is not absolute.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

class Url {
public:
    Url() = default;
    // nullopt when the text is not an absolute URL ("scheme:" followed by something).
    static std::optional<Url> parse(std::string_view text);
    // Resolves a reference (absolute, network-path, absolute-path or relative) against base.
    static std::optional<Url> resolve(const Url& base, std::string_view reference);
    static Url fileURL(std::string_view path);

    const std::string& scheme() const { return scheme_; }
    const std::string& user() const { return user_; }
    const std::string& password() const { return password_; }
    bool hasUser() const { return hasUser_; }
    bool hasPassword() const { return hasPassword_; }
    const std::string& host() const { return host_; }
    std::optional<int> port() const { return port_; }
    // The explicit port, else 443 for https, 80 otherwise.
    int effectivePort() const;
    const std::string& path() const { return path_; }
    const std::string& query() const { return query_; }
    bool hasQuery() const { return hasQuery_; }
    const std::string& fragment() const { return fragment_; }
    // Lower-case scheme test.
    bool isHttps() const;
    bool isFile() const;
    // The same scheme, host and port (RFC 6454): the same server.
    bool isSameOrigin(const Url& other) const;

    // The text "scheme://user:password@host:port/path?query#fragment".
    const std::string& absoluteString() const { return text_; }
    // Path and query as sent on the request line ("/" when the path is empty).
    std::string requestTarget() const;
    // The extension of the last path component without the dot, "" when none.
    std::string pathExtension() const;
    std::string lastPathComponent() const;
    // Percent-decoded path (for file URLs).
    std::string decodedPath() const;

    bool operator==(const Url& other) const { return text_ == other.text_; }
    bool empty() const { return text_.empty(); }

private:
    void rebuild();

    std::string scheme_, user_, password_, host_, path_, query_, fragment_;
    bool hasUser_ = false, hasPassword_ = false, hasQuery_ = false, hasFragment_ = false;
    bool hasAuthority_ = false;
    std::optional<int> port_;
    std::string text_;
};

}  // namespace pv
