// What the caller sets on a request before it starts: a plain value, owned by
// the thread that configures the request and copied into the run when the
// request starts. The run changes its own copy (the method a body asks for,
// the URL of a redirect, the headers it builds, the proxy it settles on) and
// hands those changes back with its result.
//
// The options come in groups, each carried as a whole by the copies that
// carry it (a copy of the request, the HEAD request made for it, the run's
// state handed back): a new option goes into the group whose copies should
// carry it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "http/string_encoding.h"
#include "core/value.h"
#include "platform/network/http_cookie.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

class PVDownloadCache;
class PVHTTPRequest;

// A TLS client identity: its certificate and private key (PEM files; the key
// may be in the certificate's file).
struct SecIdentity {
    std::string certificateFile;
    std::string privateKeyFile;
    bool empty() const { return certificateFile.empty(); }
    bool operator==(const SecIdentity&) const = default;
};

// What is asked for: the run changes it on redirects and as it builds headers.
struct RequestMessageOptions {
    Url url;
    std::string requestMethod = "GET";
    HttpHeaders requestHeaders;
    std::vector<HttpCookie> requestCookies;
};

// The body: in memory, or in a file (streamed from disk).
struct RequestBodyOptions {
    Data postBody;
    std::optional<std::string> postBodyFilePath;
    bool shouldStreamPostDataFromDisk = false;
};

// Credentials and how they are looked for and kept.
struct RequestAuthenticationOptions {
    std::optional<std::string> username, password, domain;
    std::optional<std::string> proxyUsername, proxyPassword, proxyDomain;
    bool useKeychainPersistence = false;
    // A server's credentials are kept for the session only with it; a
    // proxy's always are.
    bool useSessionPersistence = true;
    bool useCookiePersistence = true;
    bool shouldPresentAuthenticationDialog = false;
    bool shouldPresentProxyAuthenticationDialog = true;
    bool shouldPresentCredentialsBeforeChallenge = true;
};

// What the last challenges asked for: learnt by the run.
struct RequestChallengeOptions {
    std::optional<std::string> authenticationScheme, authenticationRealm;
    std::optional<std::string> proxyAuthenticationScheme, proxyAuthenticationRealm;
};

inline constexpr const char* kProxyTypeHTTP = "kCFProxyTypeHTTP";
inline constexpr const char* kProxyTypeHTTPS = "kCFProxyTypeHTTPS";
inline constexpr const char* kProxyTypeSOCKS = "kCFProxyTypeSOCKS";
// A SOCKS version 4 proxy, as settings or a proxy script may name one: not
// spoken (a request through one fails and says so).
inline constexpr const char* kProxyTypeSOCKS4 = "SOCKS4";

// Proxies: the run settles on one.
struct RequestProxyOptions {
    std::optional<std::string> proxyHost;
    int proxyPort = 0;
    std::optional<std::string> proxyType;
    std::optional<Url> PACurl;

    bool hasProxy() const { return proxyHost && proxyPort != 0; }
    // An HTTP proxy is the only kind that asks for a login, and the only
    // place its login goes.
    bool throughHttpProxy() const {
        const std::string type = proxyType.value_or(kProxyTypeHTTP);
        return hasProxy() && type != kProxyTypeSOCKS && type != kProxyTypeSOCKS4;
    }
};

// Whether the connection is kept for the next request: the run may give it up.
struct RequestPersistenceOptions {
    bool shouldAttemptPersistentConnection = true;
    double persistentConnectionTimeoutSeconds = 60.0;
};

// The connection and how the exchange on it goes.
struct RequestConnectionOptions : RequestPersistenceOptions {
    double timeOutSeconds = 10.0;
    int numberOfTimesToRetryOnTimeout = 0;
    bool useHTTPVersionOne = false;
    bool validatesSecureCertificate = true;
    SecIdentity clientCertificateIdentity;
    std::vector<std::string> clientCertificates;  // PEM files sent after the identity's certificate
    bool allowCompressedResponse = true;
    bool shouldUseRFC2616RedirectBehaviour = false;
};

// Where a download goes: the run makes the temporary file.
struct RequestDownloadOptions {
    std::optional<std::string> downloadDestinationPath;
    std::optional<std::string> temporaryFileDownloadPath;
};

struct RequestProgressOptions {
    bool showAccurateProgress = true;
    bool shouldResetUploadProgress = true;
    bool shouldResetDownloadProgress = true;
};

// The caller's own marks on the request.
struct RequestMarkOptions {
    Value userInfo;
    int tag = 0;
};

struct RequestOptions : RequestMessageOptions,
                        RequestBodyOptions,
                        RequestAuthenticationOptions,
                        RequestChallengeOptions,
                        RequestProxyOptions,
                        RequestConnectionOptions,
                        RequestDownloadOptions,
                        RequestProgressOptions,
                        RequestMarkOptions {
    std::optional<std::string> userAgent;
    bool shouldCompressRequestBody = false;

    // The answer.
    bool shouldRedirect = true;
    bool shouldWaitToInflateCompressedResponses = true;
    StringEncoding defaultResponseEncoding = NSISOLatin1StringEncoding;
    std::optional<std::string> temporaryUncompressedDataDownloadPath;
    bool allowResumeForFileDownloads = false;
    PVDownloadCache* downloadCache = nullptr;  // not owned
    int cachePolicy = 0;
    int cacheStoragePolicy = 0;
    double secondsToCache = 0;

    // How the request runs.
    bool shouldContinueWhenAppEntersBackground = false;
    bool isSynchronous = false;
    bool isPACFileRequest = false;
    std::string runLoopMode = "kCFRunLoopDefaultMode";
    PVHTTPRequest* mainRequest = nullptr;  // the request a HEAD request is made for; not owned

};

// Copies the given groups of options, and nothing else, from one request's
// options to another's.
template <class... Groups>
void carryOptions(RequestOptions& to, const RequestOptions& from) {
    ((static_cast<Groups&>(to) = static_cast<const Groups&>(from)), ...);
}
template <class... Groups>
void carryOptions(RequestOptions& to, RequestOptions&& from) {
    ((static_cast<Groups&>(to) = std::move(static_cast<Groups&>(from))), ...);
}

}  // namespace pv
