// What the run does with an answer: the head (status, cookies, a challenge,
// a redirect, the length, keep-alive, the text encoding), the body (to
// memory, to the delegate or to a file, inflated on the fly or not), the end,
// redirects and answers from the download cache.
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

#include "core/whole_file.h"
#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "http/input_stream.h"
#include "http/request_run.h"

namespace pv {

namespace {

constexpr std::size_t kLargestReservation = 32u << 20;

Value errorValue(const Error& e) {
    Dictionary d = e.userInfo;
    d.set("domain", e.domain);
    d.set("code", static_cast<long long>(e.code));
    return Value(std::move(d));
}

}  // namespace

// ---- the session's events ----

void RequestRun::sessionReceivedHead(HttpSession& session, const HttpMessage& head) {
    if (result_.complete || cancelled_ || finished_) return;
    auto keep = shared_from_this();
    // Through a tunnel only the server speaks, unless the proxy refused it;
    // what an HTTP proxy forwards may be its own answer or the server's.
    Answerer answerer;
    answerer.server = !session.tunnelRefused();
    answerer.proxy = options_.throughHttpProxy() && (!options_.url.isHttps() || session.tunnelRefused());
    readResponseHeaders(head, answerer);
}

void RequestRun::sessionReceivedBody(HttpSession&, std::string_view bytes) {
    if (result_.complete || cancelled_ || finished_ || bytes.empty()) return;
    auto keep = shared_from_this();
    const bool compressed = isGzipEncoded(result_.responseHeaders);
    // The tail of a resumed download cannot be inflated on its own: the whole
    // file is inflated once it is complete.
    const bool inflating = compressed && !options_.shouldWaitToInflateCompressedResponses &&
                           !appendingToPartialDownload_ && rangeRefused_ == RangeRefused::No;
    std::optional<Data> inflated;
    if (inflating) {
        if (!dataDecompressor_) dataDecompressor_ = PVDataDecompressor::decompressor();
        std::optional<Error> error;
        inflated = dataDecompressor_->uncompressBytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), error);
        if (error) {
            failWithError(*error);
            return;
        }
        if (!inflated) inflated = Data{};
    }
    result_.totalBytesRead += bytes.size();
    lastActivityTime_ = loop_.now();
    PVHTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(bytes.size()));
    // A redirect's page is not the download; nor is a refused range's.
    if (result_.needsRedirect && options_.shouldRedirect && options_.allowResumeForFileDownloads) return;
    if (rangeRefused_ != RangeRefused::No) return;

    if (listeners_.data) {
        passOnReceivedData(inflating ? std::move(*inflated) : Data(bytes.begin(), bytes.end()));
    } else if (options_.downloadDestinationPath) {
        writeToDownloadFile(bytes, inflating ? &*inflated : nullptr);
    } else {
        Data& body = result_.rawResponseData ? *result_.rawResponseData : result_.rawResponseData.emplace();
        if (body.empty() && result_.contentLength > 0)
            body.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(result_.contentLength, kLargestReservation)));
        if (inflating) body.insert(body.end(), inflated->begin(), inflated->end());
        else body.insert(body.end(), bytes.begin(), bytes.end());
    }
    performThrottling();
}

void RequestRun::sessionCompleted(HttpSession&) {
    if (result_.complete || cancelled_ || finished_) return;
    auto keep = shared_from_this();
    handleStreamComplete();
    afterEvent();
}

void RequestRun::sessionFailed(HttpSession&, const Error& error) {
    if (result_.complete || cancelled_ || finished_) return;
    auto keep = shared_from_this();
    handleStreamError(error);
    afterEvent();
}

// Reads as much as the answer's size suggests, or the throttle allows.
std::size_t RequestRun::sessionReadLength(HttpSession&) {
    std::size_t size = 16384;
    if (result_.contentLength > 262144) size = 262144;
    else if (result_.contentLength > 65536) size = 65536;
    if (PVHTTPRequest::isBandwidthThrottled() && PVHTTPRequest::maxBandwidthPerSecond() > 0) {
        // At most a quarter of what this second still allows, and never nothing.
        const long long budget = httpClass().bandwidth.budget();
        if (budget < 0) size = 1;
        else size = std::clamp<std::size_t>(std::min<std::size_t>(size, static_cast<std::size_t>(budget) / 4), 1, size);
    }
    return size;
}

// After each event of the session: a redirect or a challenge at the end of
// the answer is taken up.
void RequestRun::afterEvent() {
    if (finished_ || cancelled_) return;
    performThrottling();
    if (result_.downloadComplete && result_.needsRedirect) {
        if (listeners_.willRedirect) {
            // The delegate decides where to go (redirectToURL); the run waits.
            const auto target = std::exchange(result_.redirectURL, std::nullopt);
            if (target) requestWillRedirectToURL(*target);
        } else {
            performRedirect();
        }
    } else if (result_.downloadComplete && result_.authenticationNeeded != AuthenticationState::None) {
        authentication_.attemptToApplyCredentialsAndResume();
    }
}

// ---- the head ----

void RequestRun::readResponseHeaders(const HttpMessage& response, Answerer answerer) {
    result_.authenticationNeeded = AuthenticationState::None;
    // A challenge is read again when it is answered.
    if (response.statusCode() == 401 || response.statusCode() == 407) lastResponse_ = response;
    result_.responseHeaders = response.headers();
    result_.responseStatusCode = response.statusCode();
    result_.responseStatusMessage = response.statusLine();
    const bool resuming = options_.downloadDestinationPath && options_.allowResumeForFileDownloads && message_ &&
                          message_->headers().contains("Range");
    appendingToPartialDownload_ =
        resuming && response.statusCode() == 206 && response.headers().contains("Content-Range");
    rangeRefused_ = RangeRefused::No;
    if (resuming && response.statusCode() == 416) settleRefusedRange(response);

    if (PVDownloadCache* cache = options_.downloadCache; cache && cache->canUseCachedDataForRequest(cacheRequest())) {
        // The stored answer is still good (a 304): it is the answer, kept for longer.
        destroySession();
        useDataFromCache(true);
        return;
    }

    // Objects that answered an earlier challenge learn whether they were refused.
    authentication_.responseReceived(response, answerer.server, answerer.proxy);
    // Only the proxy on the way asks for the proxy's login: a server's 407
    // (direct, through a SOCKS proxy or a tunnel) is its answer, no challenge.
    const int status = response.statusCode();
    if (status == 401 && answerer.server) {
        result_.authenticationNeeded = AuthenticationState::Server;
    } else if (status == 407 && answerer.proxy) {
        result_.authenticationNeeded = AuthenticationState::Proxy;
    } else if (status != 401 && status != 407 && !authentication_.answered(AuthTarget::Server) &&
               options_.authenticationScheme == std::string(kHttpAuthenticationSchemeBasic) && options_.username &&
               options_.password && options_.useSessionPersistence) {
        // Basic credentials sent before any challenge worked: kept for the session.
        SessionCredentials record;
        record.credentials = std::make_shared<HttpCredentials>(HttpCredentials{*options_.username, *options_.password, std::nullopt});
        record.url = options_.url;
        record.authenticationScheme = kHttpAuthenticationSchemeBasic;
        storeSessionCredentials(AuthTarget::Server, record);
    }
    // Not asked again: the login the asker was given, if any, was taken.
    auto& questions = httpClass().credentialQuestions;
    if (result_.authenticationNeeded != AuthenticationState::Proxy) questions.settle(this, AuthTarget::Proxy);
    if (result_.authenticationNeeded != AuthenticationState::Server) questions.settle(this, AuthTarget::Server);

    parseStringEncodingFromHeaders();
    result_.responseCookies = HttpCookie::fromSetCookieFields(response.setCookieFields(), options_.url);
    if (options_.useCookiePersistence) {
        HttpCookieStorage::shared().setCookies(result_.responseCookies);
        for (const auto& c : result_.responseCookies) PVHTTPRequest::addSessionCookie(c);
    }
    decideRedirect(response);
    if (!result_.needsRedirect) readContentLength(response);
    readKeepAlive(response);
    requestReceivedResponseHeaders(response.headers());
}

void RequestRun::decideRedirect(const HttpMessage& response) {
    const int status = response.statusCode();
    const std::string* location = response.headers().find("Location");
    // A 308 is the permanent 307: the method and body go to the new address.
    const bool keepsMethod = status == 307 || status == 308;
    if (!options_.shouldRedirect || !location || (status != 301 && status != 302 && status != 303 && !keepsMethod))
        return;
    const auto target = Url::resolve(options_.url, *location);
    if (!target) return;
    requestRedirected();
    // A server's credentials are not carried on to another server.
    if (!target->isSameOrigin(options_.url)) options_.requestHeaders.remove("Authorization");
    if (keepsMethod || (status != 303 && options_.shouldUseRFC2616RedirectBehaviour)) {
        // The method and the body go again; the cookies are those of the new address.
        result_.haveBuiltRequestHeaders = false;
    } else {
        // A GET without a body, from memory or from a file.
        options_.requestMethod = "GET";
        options_.postBody.clear();
        result_.postLength = 0;
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
        options_.postBodyFilePath.reset();
        options_.shouldStreamPostDataFromDisk = false;
        HttpHeaders kept;
        for (const char* name : {"User-Agent", "Accept"})
            if (const std::string* v = options_.requestHeaders.find(name)) kept.set(name, *v);
        options_.requestHeaders = std::move(kept);
        result_.haveBuiltRequestHeaders = false;
    }
    result_.redirectURL = target;
    result_.needsRedirect = true;
    options_.requestCookies.clear();
}

// The length, and the progress totals it sets (for a HEAD request, those of
// the request it is made for).
void RequestRun::readContentLength(const HttpMessage& response) {
    const std::string* lengthText = response.headers().find("Content-Length");
    const std::uint64_t length = lengthText ? std::strtoull(lengthText->c_str(), nullptr, 0) : 0;
    const bool counts = options_.showAccurateProgress && options_.shouldResetDownloadProgress;
    if (mainOptions_) {
        if (mainOptions_->allowCompressedResponse && lengthText && length == 20 && counts) {
            // An empty gzip body: the real size is unknown.
            headRequestCounted(false, 1);
        } else if (lengthText) {
            if (counts) headRequestCounted(true, static_cast<std::int64_t>(length + result_.partialDownloadSize));
        } else if (counts) {
            headRequestCounted(false, 1);
        }
        return;
    }
    if (lengthText) {
        result_.contentLength = length;
        if (counts) incrementDownloadSizeBy(static_cast<std::int64_t>(length + result_.partialDownloadSize));
    } else if (counts) {
        options_.showAccurateProgress = false;
        incrementDownloadSizeBy(1);
    }
}

void RequestRun::readKeepAlive(const HttpMessage& response) {
    if (!options_.shouldAttemptPersistentConnection && !connectionKeptForHandshake_) return;
    result_.connectionCanBeReused = false;
    const std::string connection = toLower(response.headers().get("Connection"));
    if ((response.isHttp10() && connection != "keep-alive") || connection == "close") return;
    const std::string* keepAlive = response.headers().find("Keep-Alive");
    if (!keepAlive) {
        result_.connectionCanBeReused = true;
        return;
    }
    int timeout = 0, max = 0;
    if (auto t = keepAlive->find("timeout="); t != std::string::npos) timeout = std::atoi(keepAlive->c_str() + t + 8);
    if (auto m = keepAlive->find("max="); m != std::string::npos) max = std::atoi(keepAlive->c_str() + m + 4);
    if (max > 5) {
        result_.connectionCanBeReused = true;
        options_.persistentConnectionTimeoutSeconds = timeout;
    }
}

// A 416 to a resume: the partial file is whole only when the server names
// the document's size and it is the file's. Any other size, or none, and the
// document is fetched again: kept unchecked, a longer file of another
// version would be handed over as the download.
void RequestRun::settleRefusedRange(const HttpMessage& response) {
    rangeRefused_ = RangeRefused::StartOver;
    const std::string range = response.headers().get("Content-Range");
    const auto slash = range.rfind('/');
    if (range.rfind("bytes */", 0) != 0 || slash == std::string::npos) return;
    const std::string total = range.substr(slash + 1);
    if (total.empty() || total.find_first_not_of("0123456789") != std::string::npos) return;
    if (std::strtoull(total.c_str(), nullptr, 10) == result_.partialDownloadSize) rangeRefused_ = RangeRefused::FileIsWhole;
}

void RequestRun::parseStringEncodingFromHeaders() {
    StringEncoding encoding = options_.defaultResponseEncoding;
    std::optional<std::string> contentType;
    if (result_.responseHeaders)
        if (const std::string* ct = result_.responseHeaders->find("Content-Type")) contentType = *ct;
    PVHTTPRequest::parseMimeType(nullptr, &encoding, contentType);
    result_.responseEncoding = encoding;
}

// ---- a body to a file ----

void RequestRun::writeToDownloadFile(std::string_view bytes, const Data* inflated) {
    if (!fileDownloadOutputStream_) {
        if (!options_.temporaryFileDownloadPath) options_.temporaryFileDownloadPath = temporaryFilePath();
        const std::string& partial = *options_.temporaryFileDownloadPath;
        if (!appendingToPartialDownload_ && result_.partialDownloadSize > 0) {
            incrementDownloadSizeBy(-static_cast<std::int64_t>(result_.partialDownloadSize));
            result_.partialDownloadSize = 0;
        }
        if (!appendingToPartialDownload_ && options_.allowResumeForFileDownloads && result_.responseHeaders)
            savePartialDownloadNote(partial, *result_.responseHeaders);
        // The partial file always holds the bytes as they came.
        fileDownloadOutputStream_ = std::make_shared<std::ofstream>(
            partial, std::ios::binary | (appendingToPartialDownload_ ? std::ios::app : std::ios::trunc));
        if (inflated) {
            if (!options_.temporaryUncompressedDataDownloadPath)
                options_.temporaryUncompressedDataDownloadPath = temporaryFilePath();
            inflatedFileDownloadOutputStream_ = std::make_shared<std::ofstream>(
                *options_.temporaryUncompressedDataDownloadPath, std::ios::binary | std::ios::trunc);
        }
    }
    fileDownloadOutputStream_->write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (inflated && inflatedFileDownloadOutputStream_)
        inflatedFileDownloadOutputStream_->write(reinterpret_cast<const char*>(inflated->data()),
                                                 static_cast<std::streamsize>(inflated->size()));
}

// The finished download into its place: inflated beside the compressed one,
// inflated now, or as it came. The error when a file cannot be moved.
std::optional<Error> RequestRun::moveDownloadIntoPlace() {
    const auto partial = options_.temporaryFileDownloadPath;
    const auto destination = options_.downloadDestinationPath;
    if (!partial || !destination) return std::nullopt;
    std::optional<Error> failure;
    std::error_code ec;
    // A new destination takes the finished file by a rename. An existing one
    // is replaced by a copy beside it that keeps its owner and mode (its
    // other names keep the earlier download), as is any the rename cannot
    // reach (another file system); a copy that fails leaves it as it was.
    auto moveInto = [&](const std::string& from) {
        std::string why;
        std::error_code renamed;
        if (!std::filesystem::exists(std::filesystem::symlink_status(*destination, ec))) {
            std::filesystem::rename(from, *destination, renamed);
            if (!renamed) return;
        }
        if (copyOwnFile(from, *destination, &why)) {
            std::filesystem::remove(from, ec);
            return;
        }
        Error e = requestError(FileManagementError, "Failed to move file from '" + from + "' to '" + *destination + "'");
        e.userInfo.set(kUnderlyingErrorKey, Value(why));
        failure = e;
    };
    // After a 416 the page is not the download; what was already here is.
    const bool wholeAlready = rangeRefused_ == RangeRefused::FileIsWhole;
    const bool compressed = wholeAlready ? partialDownloadNote(*partial).compressed : isGzipEncoded(result_.responseHeaders);
    if (!wholeAlready && compressed && options_.temporaryUncompressedDataDownloadPath) {
        moveInto(*options_.temporaryUncompressedDataDownloadPath);
        options_.temporaryUncompressedDataDownloadPath.reset();
        std::filesystem::remove(*partial, ec);
    } else if (compressed) {
        std::optional<Error> e;
        if (!PVDataDecompressor::uncompressDataFromFile(*partial, *destination, e)) failure = e;
        std::filesystem::remove(*partial, ec);
    } else {
        moveInto(*partial);
    }
    forgetPartialDownloadNote(*partial);
    options_.temporaryFileDownloadPath.reset();
    return failure;
}

// ---- the end ----

void RequestRun::handleStreamComplete() {
    result_.downloadComplete = true;
    result_.lastBytesSent = result_.totalBytesSent;
    if (session_) result_.totalBytesSent = session_->bytesWritten();
    result_.complete = true;
    if (result_.contentLength == 0) result_.contentLength = result_.totalBytesRead;
    updateProgressIndicators();
    postBodyReadStream_.reset();
    dataDecompressor_.reset();
    // Kept for a repeat that sends the body again (credentials, a redirect that keeps the method).
    if (result_.didCreateTemporaryPostDataFile && result_.authenticationNeeded == AuthenticationState::None &&
        !result_.needsRedirect) {
        removeTemporaryUploadFile();
        removeTemporaryCompressedUploadFile();
    }
    fileDownloadOutputStream_.reset();
    inflatedFileDownloadOutputStream_.reset();
    std::optional<Error> fileError;
    if (rangeRefused_ == RangeRefused::StartOver) {
        // The old bytes are of another document.
        removeTemporaryDownloadFile();
    } else if (!(options_.shouldRedirect && result_.needsRedirect && options_.allowResumeForFileDownloads)) {
        fileError = moveDownloadIntoPlace();
    }
    if (PVDownloadCache* cache = options_.downloadCache; cache && !result_.didUseCachedResponse)
        cache->storeResponseForRequest(cacheRequest(), options_.secondsToCache);

    // The connection waits for the next exchange, when it may carry one.
    std::shared_ptr<net::Connection> connection = session_ ? session_->releaseConnection() : nullptr;
    releaseConnection(std::move(connection));
    destroySession();

    if (rangeRefused_ == RangeRefused::StartOver) {
        // From the start, without the range.
        rangeRefused_ = RangeRefused::No;
        result_.partialDownloadSize = 0;
        options_.requestHeaders.remove("Range");
        options_.requestHeaders.remove("If-Range");
        result_.haveBuiltRequestHeaders = false;
        main();
        return;
    }
    if (!result_.needsRedirect && result_.authenticationNeeded == AuthenticationState::None &&
        !result_.didUseCachedResponse) {
        if (fileError) {
            failWithError(*fileError);
            return;
        }
        requestFinished();
        markAsFinished();
    }
}

void RequestRun::handleStreamError(const Error& underlying) {
    if (result_.error) {
        cancelLoad();
        return;
    }
    const bool lost = (underlying.domain == kPosixErrorDomain && (underlying.code == ENOTCONN || underlying.code == EPIPE)) ||
                      (underlying.domain == kCFNetworkErrorDomain && underlying.code == kCFErrorHTTPConnectionLost);
    if (lost && retryUsingNewConnection()) return;
    cancelLoad();
    const bool ssl = underlying.domain == kOSStatusErrorDomain && underlying.code >= -9818 && underlying.code <= -9800;
    Error e = requestError(ConnectionFailureErrorType,
                           ssl ? "A connection failure occurred: SSL problem (Possible causes may include a "
                                 "bad/expired/self-signed certificate, clock set to wrong date)"
                               : "A connection failure occurred");
    e.userInfo.set(kUnderlyingErrorKey, errorValue(underlying));
    failWithError(e);
}

// ---- redirects ----

void RequestRun::performRedirect() {
    const auto target = result_.redirectURL;
    if (target && !(*target == options_.url)) {
        // Another URL: its challenges are not these, and its message is new.
        options_.url = *target;
        authentication_.forget();
        message_.reset();
        result_.redirectURL.reset();
    }
    result_.complete = true;
    result_.needsRedirect = false;
    ++result_.redirectCount;
    if (result_.redirectCount > RedirectionLimit || !target) {
        failWithError(PVTooMuchRedirectionError());
        result_.complete = true;
        return;
    }
    main();
}

// ---- cached answers ----

void RequestRun::useDataFromCache(bool storeAgain) {
    if (PVDownloadCache* cache = options_.downloadCache) {
        const auto headers = cache->cachedResponseHeadersForURL(options_.url);
        const auto path = cache->pathToCachedResponseDataForURL(options_.url);
        if (headers && path) {
            result_.responseStatusCode = 200;
            result_.didUseCachedResponse = true;
            result_.responseHeaders = *headers;
            if (options_.downloadDestinationPath) options_.downloadDestinationPath = *path;
            else result_.rawResponseData = cache->cachedResponseDataForURL(options_.url);
            const std::uint64_t length = std::strtoull(headers->get("Content-Length").c_str(), nullptr, 0);
            result_.contentLength = length;
            result_.totalBytesRead = length;
            parseStringEncodingFromHeaders();
            std::vector<std::string> setCookies;
            if (const std::string* sc = headers->find("Set-Cookie")) setCookies.push_back(*sc);
            result_.responseCookies = HttpCookie::fromSetCookieFields(setCookies, options_.url);
        }
    }
    result_.complete = true;
    result_.downloadComplete = true;
    if (result_.redirectCount == 0) result_.originalURL = options_.url;
    updateProgressIndicators();
    result_.didUseCachedResponse = true;
    if (storeAgain && options_.downloadCache) options_.downloadCache->storeResponseForRequest(cacheRequest(), options_.secondsToCache);
    requestFinished();
    markAsFinished();
}

PVCacheRequest RequestRun::cacheRequest() const { return cacheRequestOf(options_, result_); }

}  // namespace pv
