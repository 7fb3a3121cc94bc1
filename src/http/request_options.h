// What the caller sets on a request before it starts: a plain value, owned by
// the thread that configures the request and copied into the run when the
// request starts. The run changes its own copy (the method a body asks for,
// the URL of a redirect, the headers it builds, the proxy it settles on) and
// hands those changes back with its result.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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

struct RequestOptions {
    Url url;
    std::string requestMethod = "GET";
    HttpHeaders requestHeaders;
    std::vector<HttpCookie> requestCookies;
    std::optional<std::string> userAgent;

    // The body: in memory, or in a file (streamed from disk).
    Data postBody;
    std::optional<std::string> postBodyFilePath;
    bool shouldStreamPostDataFromDisk = false;
    bool shouldCompressRequestBody = false;

    // Credentials and how they are looked for and kept.
    std::optional<std::string> username, password, domain;
    std::optional<std::string> proxyUsername, proxyPassword, proxyDomain;
    std::optional<std::string> authenticationScheme, authenticationRealm;
    std::optional<std::string> proxyAuthenticationScheme, proxyAuthenticationRealm;
    bool useKeychainPersistence = false;
    bool useSessionPersistence = true;
    bool useCookiePersistence = true;
    bool shouldPresentAuthenticationDialog = false;
    bool shouldPresentProxyAuthenticationDialog = true;
    bool shouldPresentCredentialsBeforeChallenge = true;

    // Proxies.
    std::optional<std::string> proxyHost;
    int proxyPort = 0;
    std::optional<std::string> proxyType;
    std::optional<Url> PACurl;

    // The connection.
    double timeOutSeconds = 10.0;
    int numberOfTimesToRetryOnTimeout = 0;
    bool shouldAttemptPersistentConnection = true;
    double persistentConnectionTimeoutSeconds = 60.0;
    bool useHTTPVersionOne = false;
    bool validatesSecureCertificate = true;
    SecIdentity clientCertificateIdentity;
    std::vector<std::string> clientCertificates;  // PEM files sent after the identity's certificate

    // The answer.
    bool shouldRedirect = true;
    bool shouldUseRFC2616RedirectBehaviour = false;
    bool allowCompressedResponse = true;
    bool shouldWaitToInflateCompressedResponses = true;
    StringEncoding defaultResponseEncoding = NSISOLatin1StringEncoding;
    std::optional<std::string> downloadDestinationPath;
    std::optional<std::string> temporaryFileDownloadPath;
    std::optional<std::string> temporaryUncompressedDataDownloadPath;
    bool allowResumeForFileDownloads = false;
    PVDownloadCache* downloadCache = nullptr;  // not owned
    int cachePolicy = 0;
    int cacheStoragePolicy = 0;
    double secondsToCache = 0;

    // Progress.
    bool showAccurateProgress = true;
    bool shouldResetUploadProgress = true;
    bool shouldResetDownloadProgress = true;

    // How the request runs.
    bool shouldContinueWhenAppEntersBackground = false;
    bool isSynchronous = false;
    bool isPACFileRequest = false;
    std::string runLoopMode = "kCFRunLoopDefaultMode";
    PVHTTPRequest* mainRequest = nullptr;  // the request a HEAD request is made for; not owned

    Value userInfo;
    int tag = 0;
};

}  // namespace pv
