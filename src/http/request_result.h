// What a request's run produces: the answer (status, headers, cookies, body,
// error), the redirect and authentication state and the counters. The run
// owns it while it runs and hands it to the request (with each event its
// listeners hear, and whole at the end).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "http/string_encoding.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/network/http_authentication.h"
#include "platform/network/http_cookie.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

enum class AuthenticationState { None = 0, Server = 1, Proxy = 2 };

struct RequestResult {
    // The answer.
    std::optional<HttpHeaders> responseHeaders;
    int responseStatusCode = 0;
    std::string responseStatusMessage;
    std::vector<HttpCookie> responseCookies;
    std::optional<Data> rawResponseData;
    StringEncoding responseEncoding = NSISOLatin1StringEncoding;
    std::optional<Error> error;
    bool didUseCachedResponse = false;

    // Where the run is.
    bool complete = false;
    bool downloadComplete = false;
    bool needsRedirect = false;
    std::optional<Url> redirectURL;
    std::optional<Url> originalURL;
    int redirectCount = 0;
    int retryCount = 0;
    bool willRetryRequest = false;
    bool readStreamIsScheduled = false;
    bool haveBuiltPostBody = false;
    bool haveBuiltRequestHeaders = false;

    // The body sent.
    std::uint64_t postLength = 0;
    Data compressedPostBody;
    std::optional<std::string> compressedPostBodyFilePath;
    bool didCreateTemporaryPostDataFile = false;

    // Credentials.
    AuthenticationState authenticationNeeded = AuthenticationState::None;
    std::shared_ptr<const HttpCredentials> requestCredentials, proxyCredentials;
    int authenticationRetryCount = 0;
    int proxyAuthenticationRetryCount = 0;

    // The connection.
    bool connectionCanBeReused = false;
    std::uint64_t requestID = 0;
    std::optional<long> connectionID;

    // Counters.
    std::uint64_t contentLength = 0;
    std::uint64_t partialDownloadSize = 0;
    std::uint64_t totalBytesRead = 0;
    std::uint64_t totalBytesSent = 0;
    std::uint64_t lastBytesRead = 0;
    std::uint64_t lastBytesSent = 0;
    std::uint64_t uploadBufferSize = 0;
    bool updatedProgress = false;
};

}  // namespace pv
