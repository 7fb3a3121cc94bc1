// What a request does with the answer: headers (status, cookies, the need to
// authenticate, redirects, length, keep-alive, text encoding), the body, the
// end of the answer, redirects and cached answers.
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "http/download_cache.h"
#include "http/http_request_internal.h"
#include "platform/core/crypto.h"

namespace pv {

namespace {

// What a resumable download's partial file came with, kept beside it: the
// first answer's validator (its strong ETag, else its Last-Modified), which a
// resume names in "If-Range", and whether its bytes are gzip-compressed.
std::string notePath(const std::string& partialFile) { return partialFile + ".validator"; }

// Records what a resume must send back. A strong ETag is preferred; a weak one starts with "W/"
// and is skipped in favour of Last-Modified. The compressed flag is set when Content-Encoding
// mentions gzip.
void savePartialDownloadNote(const std::string& partialFile, const HttpHeaders& headers) {
    std::string validator;
    if (const std::string* etag = headers.find("ETag"); etag && etag->rfind("W/", 0) != 0) validator = *etag;
    else if (const std::string* modified = headers.find("Last-Modified")) validator = *modified;
    // The note is read back line by line, so a validator holding a CR or LF would split it. Such a
    // value is dropped and an empty line is written instead.
    if (validator.find_first_of("\r\n") != std::string::npos) validator.clear();
    const bool compressed = headers.get("Content-Encoding").find("gzip") != std::string::npos;
    // Writes two lines, the validator and then "gzip" or nothing, replacing any older note. If the
    // file cannot be opened, the write fails quietly.
    std::ofstream(notePath(partialFile), std::ios::binary | std::ios::trunc)
        << validator << "\n" << (compressed ? "gzip" : "") << "\n";
}

}  // namespace

// Reads the two lines written by savePartialDownloadNote. A missing or empty note file gives a
// default note. A first line that is present but empty gives an empty validator. Compressed is
// true only when the second line is exactly "gzip".
PartialDownloadNote partialDownloadNote(const std::string& partialFile) {
    PartialDownloadNote note;
    std::ifstream in(notePath(partialFile), std::ios::binary);
    std::string coding;
    if (!in || !std::getline(in, note.validator)) return note;
    std::getline(in, coding);
    note.compressed = coding == "gzip";
    return note;
}

// The error_code overload means a note that was never written is not an error.
void forgetPartialDownloadNote(const std::string& partialFile) {
    std::error_code ec;
    std::filesystem::remove(notePath(partialFile), ec);
}

// Called each time the read stream has bytes. Headers are read first if they are not yet known,
// because the delivery choices below depend on them. Chunk size follows the expected length: a
// length of 100000 reads 65536 at a time, 300000 reads 262144, and an unknown length of 0 reads
// 16384.
void PVHTTPRequest::handleBytesAvailable() {
    if (!responseHeaders()) readResponseHeaders();
    // Complete can already be true here, for example when readResponseHeaders served the answer
    // from the cache.
    if (complete() || !readStream_ || !readStream_->hasBytesAvailable()) return;
    const std::uint64_t length = contentLength();
    std::size_t size = 16384;
    if (length > 262144) size = 262144;
    else if (length > 65536) size = 65536;
    if (isBandwidthThrottled() && maxBandwidthPerSecond() > 0) {
        // At most a quarter of what this second still allows, and never nothing.
        const long long budget = httpClass().bandwidth.budget();
        // A negative budget means this second's allowance is already spent, so only one byte is
        // read. Otherwise, a budget of 40000 caps a 65536 chunk at 10000, and a budget of 2 gives
        // 2/4 = 0, which is clamped up to 1.
        if (budget < 0) size = 1;
        else size = std::clamp<std::size_t>(std::min<std::size_t>(size, static_cast<std::size_t>(budget) / 4), 1, size);
    }
    std::vector<std::uint8_t> buffer(size);
    // A negative count is a stream error. Zero means nothing arrived this time.
    const long n = readStream_->read(buffer.data(), size);
    if (n < 0) {
        handleStreamError();
        return;
    }
    if (n == 0) return;
    Data bytes(buffer.begin(), buffer.begin() + n);
    std::optional<Data> inflated;
    // The tail of a resumed download cannot be inflated on its own: the whole
    // file is inflated once it is complete.
    const bool inflating = isResponseCompressed() && !shouldWaitToInflateCompressedResponses() &&
                           !appendingToPartialDownload_ && rangeRefused_ == RangeRefused::No;
    // The decompressor is created on the first compressed chunk and kept across calls, since one
    // gzip stream spans many chunks. It is released in handleStreamComplete.
    if (inflating) {
        if (!dataDecompressor_) dataDecompressor_ = PVDataDecompressor::decompressor();
        std::optional<Error> e;
        inflated = dataDecompressor_->uncompressBytes(bytes.data(), bytes.size(), e);
        if (e) {
            failWithError(*e);
            return;
        }
        // A chunk that yields no output yet still counts as an empty payload, so the dereferences
        // below stay valid.
        if (!inflated) inflated = Data{};
    }
    // Progress and bandwidth count raw bytes off the wire, not inflated bytes.
    setTotalBytesRead(totalBytesRead() + static_cast<std::uint64_t>(n));
    lastActivityTime_ = now();
    incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
    // The body of an answer that is being redirected is counted but not kept when resumable file
    // downloads are on. That keeps it out of the partial file.
    if (needsRedirect() && shouldRedirect() && allowResumeForFileDownloads()) return;
    // A refused range's answer is an error page, never the download.
    if (rangeRefused_ != RangeRefused::No) return;

    // Inflated bytes go to the delegate, block or memory. The file branch below writes the raw
    // bytes instead.
    const Data& payload = inflating ? *inflated : bytes;
    PVHTTPRequestDelegate* d = delegate();
    const auto sel = didReceiveDataSelector();
    // A custom selector is always used. The default didReceiveData is used only if the delegate
    // says it answers it.
    const bool delegateTakesData =
        d && sel && (sel != &PVHTTPRequestDelegate::didReceiveData || d->respondsTo(DelegateMessage::didReceiveData));
    // Delivery order: the delegate or the data block first, then a download file, then the
    // in-memory buffer.
    if (delegateTakesData || dataReceivedBlock()) {
        passOnReceivedData(payload);
    } else if (const auto destination = downloadDestinationPath()) {
        // The output files are opened on the first chunk of the body only.
        if (!fileDownloadOutputStream_) {
            if (!temporaryFileDownloadPath())
                setTemporaryFileDownloadPath((std::filesystem::temp_directory_path() / crypto::uuidString()).string());
            const std::string partial = *temporaryFileDownloadPath();
            // A full answer arrived instead of the remainder, while readResponseHeaders added the
            // partial size to the expected total. With 400 partial bytes and a 1000-byte document,
            // 1400 was added and 400 is taken back. The partial file is then truncated, not
            // appended to.
            if (!appendingToPartialDownload_ && partialDownloadSize() > 0) {
                incrementDownloadSizeBy(-static_cast<std::int64_t>(partialDownloadSize()));
                setPartialDownloadSize(0);
            }
            // The note is written only when starting fresh, so it always describes the answer that
            // began the partial file.
            if (!appendingToPartialDownload_ && allowResumeForFileDownloads() && responseHeaders())
                savePartialDownloadNote(partial, *responseHeaders());
            // The partial file always holds the bytes as they came.
            fileDownloadOutputStream_ = std::make_shared<std::ofstream>(
                partial, std::ios::binary | (appendingToPartialDownload_ ? std::ios::app : std::ios::trunc));
            // When inflating on the fly, a second file gets the inflated bytes.
            // handleStreamComplete then moves that file to the destination.
            if (inflating) {
                if (!temporaryUncompressedDataDownloadPath())
                    setTemporaryUncompressedDataDownloadPath(
                        (std::filesystem::temp_directory_path() / crypto::uuidString()).string());
                inflatedFileDownloadOutputStream_ = std::make_shared<std::ofstream>(
                    *temporaryUncompressedDataDownloadPath(), std::ios::binary | std::ios::trunc);
            }
        }
        // Raw bytes always go to the partial file, so a later resume can append more raw bytes to
        // it.
        fileDownloadOutputStream_->write(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<std::streamsize>(bytes.size()));
        if (inflatedFileDownloadOutputStream_)
            inflatedFileDownloadOutputStream_->write(reinterpret_cast<const char*>(inflated->data()),
                                                     static_cast<std::streamsize>(inflated->size()));
    } else {
        // The in-memory buffer is grown under propertyMutex_.
        std::lock_guard lock(propertyMutex_);
        if (!rawResponseData_) rawResponseData_ = Data{};
        rawResponseData_->insert(rawResponseData_->end(), payload.begin(), payload.end());
    }
}

// Called from handleBytesAvailable or handleStreamComplete, whichever sees the stream first. It
// returns early until the header is complete, and both callers retry while responseHeaders() is
// unset.
void PVHTTPRequest::readResponseHeaders() {
    setAuthenticationNeeded(AuthenticationState::None);
    if (!readStream_) return;
    const auto& header = readStream_->responseHeader();
    if (!header || !header->headerComplete()) return;
    const HttpMessage response = *header;
    setResponseHeaders(response.headers());
    setResponseStatusCode(response.statusCode());
    setResponseStatusMessage(response.statusLine());
    // A resume is a file download with resuming allowed whose request carried a Range header.
    const bool resuming = downloadDestinationPath() && allowResumeForFileDownloads() && request_ &&
                          request_->headers().contains("Range");
    // Only a 206 with Content-Range continues the partial file. A 200 to a resume carries the
    // whole document and overwrites the file.
    appendingToPartialDownload_ = resuming && response.statusCode() == 206 && response.headers().contains("Content-Range");
    // Reset for every answer, so a state left over from an earlier answer cannot carry into this
    // one.
    rangeRefused_ = RangeRefused::No;
    if (resuming && response.statusCode() == 416) settleRefusedRange(response);

    // If the cache can answer, the request finishes from the cache here and skips cookies,
    // redirects and progress below.
    if (PVDownloadCache* cache = downloadCache(); cache && cache->canUseCachedDataForRequest(*this)) {
        useDataFromCache();
        cache->storeResponseForRequest(*this, secondsToCache());
        return;
    }

    // Objects that answered an earlier challenge learn whether they were refused.
    if (requestAuthentication_) requestAuthentication_->responseReceived(response);
    if (proxyAuthentication_) proxyAuthentication_->responseReceived(response);
    // 401 and 407 mark which side wants credentials. The caller retries rather than finishing, as
    // handleStreamComplete shows.
    if (response.statusCode() == 401) {
        setAuthenticationNeeded(AuthenticationState::Server);
    } else if (response.statusCode() == 407) {
        setAuthenticationNeeded(AuthenticationState::Proxy);
    } else if (!requestAuthentication_ && authenticationScheme() == std::string(kHttpAuthenticationSchemeBasic) &&
               username() && password() && useSessionPersistence()) {
        SessionCredentials record;
        record.credentials = std::make_shared<HttpCredentials>(HttpCredentials{*username(), *password(), std::nullopt});
        record.url = url_;
        record.authenticationScheme = kHttpAuthenticationSchemeBasic;
        storeAuthenticationCredentialsInSessionStore(record);
    }

    parseStringEncodingFromHeaders();

    // Cookies are parsed against the current URL. With cookie persistence they go both to the
    // shared store and to this session's list.
    auto cookies = HttpCookie::fromSetCookieFields(response.setCookieFields(), url_);
    setResponseCookies(cookies);
    if (useCookiePersistence()) {
        HttpCookieStorage::shared().setCookies(cookies);
        for (const auto& c : cookies) addSessionCookie(c);
    }

    const int status = response.statusCode();
    const std::string* location = response.headers().find("Location");
    std::optional<Url> target;
    if (location) target = Url::resolve(url_, *location);
    // Only 301, 302, 303 and 307 redirect, and only when Location resolves against the current
    // URL.
    if (shouldRedirect() && target && (status == 301 || status == 302 || status == 303 || status == 307)) {
        requestRedirected();
        // 307 always keeps the method and body, and 301 and 302 keep them only under RFC 2616
        // behaviour. 303, and 301 or 302 otherwise, turn the request into a bodiless GET that
        // keeps only User-Agent and Accept.
        if (status == 307 || (status != 303 && shouldUseRFC2616RedirectBehaviour())) {
            setHaveBuiltRequestHeaders(false);  // cookies are applied again for the new address
        } else {
            setRequestMethod("GET");
            setPostBody({});
            setPostLength(0);
            // No body goes with the new request, from memory or from a file.
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
            setPostBodyFilePath(std::nullopt);
            setShouldStreamPostDataFromDisk(false);
            HttpHeaders kept;
            const HttpHeaders old = requestHeaders();
            for (const char* name : {"User-Agent", "Accept"})
                if (const std::string* v = old.find(name)) kept.set(name, *v);
            setRequestHeaders(kept);
            setHaveBuiltRequestHeaders(false);
        }
        setRedirectURL(target);
        setNeedsRedirect(true);
        // Request cookies are cleared so they are chosen again for the new address when headers
        // are rebuilt.
        setRequestCookies({});
    } else {
        // A HEAD request made by HEADRequest reports size and progress on its main request.
        PVHTTPRequest* progressTarget = mainRequest() ? mainRequest() : this;
        const std::string* lengthText = response.headers().find("Content-Length");
        // strtoull with base 0 also accepts 0x and leading-zero prefixes. A missing or non-numeric
        // value gives 0.
        const std::uint64_t length = lengthText ? std::strtoull(lengthText->c_str(), nullptr, 0) : 0;
        // The flags asked are this request's: a HEAD request counts for its main request.
        const bool counts = showAccurateProgress() && shouldResetDownloadProgress();
        // The main request adds one unit to its download size instead of a byte total, and stops
        // showing accurate progress.
        if (mainRequest() && requestMethod() == "HEAD" && mainRequest()->allowCompressedResponse() && lengthText &&
            length == 20 && counts) {
            // An empty gzip body: the real size is unknown.
            progressTarget->setShowAccurateProgress(false);
            progressTarget->incrementDownloadSizeBy(1);
        } else if (lengthText) {
            progressTarget->setContentLength(length);
            // The expected total includes bytes already in the partial file. A 600-byte remainder
            // after 400 partial bytes adds 1000.
            if (counts) progressTarget->incrementDownloadSizeBy(static_cast<std::int64_t>(length + partialDownloadSize()));
        } else if (counts) {
            progressTarget->setShowAccurateProgress(false);
            progressTarget->incrementDownloadSizeBy(1);
        }
    }

    // Reuse starts out false and is set only when the answer allows it. HTTP/1.1 allows it unless
    // "Connection: close", while HTTP/1.0 needs "keep-alive".
    if (shouldAttemptPersistentConnection() || connectionKeptForHandshake_) {
        setConnectionCanBeReused(false);
        const std::string connection = toLower(response.headers().get("Connection"));
        if ((!response.isHttp10() || connection == "keep-alive") && connection != "close") {
            // With a Keep-Alive header, reuse needs max above 5. "timeout=15, max=100" reuses the
            // connection for 15 seconds, while max=3 does not reuse it. Without the header the
            // connection is reused with the existing timeout.
            if (const std::string* keepAlive = response.headers().find("Keep-Alive")) {
                int timeout = 0, max = 0;
                // The offsets 8 and 4 skip "timeout=" and "max=". atoi stops at the following
                // comma, and a missing field stays 0.
                if (auto t = keepAlive->find("timeout="); t != std::string::npos) timeout = std::atoi(keepAlive->c_str() + t + 8);
                if (auto m = keepAlive->find("max="); m != std::string::npos) max = std::atoi(keepAlive->c_str() + m + 4);
                if (max > 5) {
                    setConnectionCanBeReused(true);
                    setPersistentConnectionTimeoutSeconds(timeout);
                }
            } else {
                setConnectionCanBeReused(true);
            }
        }
    }
    requestReceivedResponseHeaders(response.headers());
}

// A 416 to a resume: the partial file is already whole, unless the server
// names another size for the document, which is then fetched again.
void PVHTTPRequest::settleRefusedRange(const HttpMessage& response) {
    rangeRefused_ = RangeRefused::FileIsWhole;
    const std::string range = response.headers().get("Content-Range");
    const auto slash = range.rfind('/');
    if (range.rfind("bytes */", 0) != 0 || slash == std::string::npos) return;
    const std::string total = range.substr(slash + 1);
    if (total.empty() || total.find_first_not_of("0123456789") != std::string::npos) return;
    if (std::strtoull(total.c_str(), nullptr, 10) != partialDownloadSize()) rangeRefused_ = RangeRefused::StartOver;
}

// Starts from the default encoding and lets parseMimeType change it from Content-Type. With no
// headers or no Content-Type, the empty optional is passed.
void PVHTTPRequest::parseStringEncodingFromHeaders() {
    StringEncoding encoding = defaultResponseEncoding();
    const auto headers = responseHeaders();
    std::optional<std::string> contentType;
    if (headers)
        if (const std::string* ct = headers->find("Content-Type")) contentType = *ct;
    parseMimeType(nullptr, &encoding, contentType);
    setResponseEncoding(encoding);
}

// Runs when the stream ends. It finalises progress, files and the cache, then either restarts,
// leaves the request for a redirect or credentials retry, or finishes it.
void PVHTTPRequest::handleStreamComplete() {
    setStatusTimer(nullptr);
    setDownloadComplete(true);
    // A short answer can end before any bytes-available event, so the headers may still be unread
    // here.
    if (!responseHeaders()) readResponseHeaders();
    std::optional<Error> fileError;
    {
        std::lock_guard lock(httpClass().progressLock);
        setLastBytesSent(totalBytesSent());
        if (readStream_) setTotalBytesSent(readStream_->bytesWritten());
        setComplete(true);
        // With no Content-Length, the bytes actually read become the length, so progress ends at
        // its full total.
        if (contentLength() == 0) setContentLength(totalBytesRead());
        updateProgressIndicators();
        postBodyReadStream_.reset();
        dataDecompressor_.reset();
        // Kept for a repeat that sends the body again (credentials, a redirect that keeps the method).
        if (didCreateTemporaryPostDataFile() && authenticationNeeded() == AuthenticationState::None && !needsRedirect()) {
            removeTemporaryUploadFile();
            removeTemporaryCompressedUploadFile();
        }
        // Both files are closed before any rename or inflate, so every buffered byte is on disk.
        if (inflatedFileDownloadOutputStream_) {
            inflatedFileDownloadOutputStream_->close();
            inflatedFileDownloadOutputStream_.reset();
        }
        if (fileDownloadOutputStream_) {
            fileDownloadOutputStream_->close();
            fileDownloadOutputStream_.reset();
        }
        const auto temp = temporaryFileDownloadPath();
        const auto destination = downloadDestinationPath();
        if (rangeRefused_ == RangeRefused::StartOver) {
            // Fetched again from the start below; the old bytes are of another document.
            removeTemporaryDownloadFile();
        } else if (temp && destination && !(shouldRedirect() && needsRedirect() && allowResumeForFileDownloads())) {
            std::error_code ec;
            // Removes the destination, then renames. Failures are turned into a
            // FileManagementError carrying the system message, and the request fails with it at
            // the end.
            auto moveInto = [&](const std::string& from) {
                std::filesystem::remove(*destination, ec);
                std::filesystem::rename(from, *destination, ec);
                if (ec) {
                    Error e = requestError(FileManagementError,
                                           "Failed to move file from '" + from + "' to '" + *destination + "'");
                    e.userInfo.set(kUnderlyingErrorKey, Value(ec.message()));
                    fileError = e;
                }
            };
            // For a whole file, the compression comes from the note, since this 416's headers
            // describe an error page. A 416 on compressed bytes, or appended compressed bytes, is
            // inflated from the partial file as a whole.
            const bool wholeAlready = rangeRefused_ == RangeRefused::FileIsWhole;
            const bool compressed = wholeAlready ? partialDownloadNote(*temp).compressed : isResponseCompressed();
            if (wholeAlready && !compressed) {
                // The 416's page is not the download; what was already here is.
                moveInto(*temp);
            } else if (!wholeAlready && compressed && temporaryUncompressedDataDownloadPath()) {
                // Inflated on the fly beside the compressed download.
                moveInto(*temporaryUncompressedDataDownloadPath());
                setTemporaryUncompressedDataDownloadPath(std::nullopt);
                std::filesystem::remove(*temp, ec);
            } else if (compressed) {
                std::optional<Error> e;
                if (!PVDataDecompressor::uncompressDataFromFile(*temp, *destination, e)) fileError = e;
                std::filesystem::remove(*temp, ec);
            } else {
                moveInto(*temp);
            }
            // The note and temporary path are dropped once the file has reached its destination.
            forgetPartialDownloadNote(*temp);
            setTemporaryFileDownloadPath(std::nullopt);
        }
        // Answers that came from the cache are not stored again.
        if (PVDownloadCache* cache = downloadCache(); cache && !didUseCachedResponse())
            cache->storeResponseForRequest(*this, secondsToCache());
    }
    {
        auto& c = httpClass();
        std::lock_guard lock(c.connectionsLock);
        // A connection that cannot be reused leaves the run loop now. A reusable one stays and
        // expires after the negotiated timeout.
        if (!connectionCanBeReused()) unscheduleReadStream();
        if (connectionInfo_) {
            connectionInfo_->request.reset();
            connectionInfo_->expires = now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                   std::chrono::duration<double>(persistentConnectionTimeoutSeconds()));
        }
    }
    // The read stream stays while credentials are needed.
    if (authenticationNeeded() == AuthenticationState::None) destroyReadStream();
    // StartOver reruns the request from byte zero, without Range or If-Range. No finish or failure
    // is reported for this round.
    if (rangeRefused_ == RangeRefused::StartOver) {
        // The server's copy is not the one the partial file began: from the start.
        rangeRefused_ = RangeRefused::No;
        setPartialDownloadSize(0);
        {
            std::lock_guard lock(propertyMutex_);
            requestHeaders_.remove("Range");
            requestHeaders_.remove("If-Range");
        }
        setHaveBuiltRequestHeaders(false);
        main();
        return;
    }
    // Redirects, credential retries and cached answers finish elsewhere. A file move or inflate
    // error turns success into failure.
    if (!needsRedirect() && authenticationNeeded() == AuthenticationState::None && !didUseCachedResponse()) {
        if (fileError) failWithError(*fileError);
        else requestFinished();
        markAsFinished();
    }
}

// Counts every redirect. The request fails once the count exceeds RedirectionLimit or when there
// is no target. With a limit of 5, the sixth redirect fails.
void PVHTTPRequest::performRedirect() {
    const auto target = redirectURL();
    if (target) setURL(*target);
    setComplete(true);
    setNeedsRedirect(false);
    setRedirectCount(redirectCount() + 1);
    if (redirectCount() > RedirectionLimit || !target) {
        failWithError(PVTooMuchRedirectionError());
        setComplete(true);
    } else {
        main();
    }
}

// Posted to the run loop and holding a shared pointer, so the request lives until the redirect
// runs. It is dropped if the request was cancelled or already failed by then.
void PVHTTPRequest::redirectToURL(const Url& target) {
    setRedirectURL(target);
    auto self = std::static_pointer_cast<PVHTTPRequest>(shared_from_this());
    runLoop().post([self] {
        std::lock_guard lock(self->cancelledLock_);
        if (self->cancelled_ || self->error()) return;
        self->performRedirect();
    });
}

// Fills the main request when called for a HEAD request. If the cache has both headers and data,
// status 200, headers and length come from the cache. Without them, the request still finishes
// with nothing filled in.
void PVHTTPRequest::useDataFromCache() {
    PVDownloadCache* cache = downloadCache();
    PVHTTPRequest* target = mainRequest() ? mainRequest() : this;
    if (cache) {
        const auto headers = cache->cachedResponseHeadersForURL(url_);
        const auto path = cache->pathToCachedResponseDataForURL(url_);
        if (headers && path) {
            target->setResponseStatusCode(200);
            target->setDidUseCachedResponse(true);
            target->setResponseHeaders(*headers);
            // A file download is pointed at the cached file itself, instead of copying it.
            if (target->downloadDestinationPath()) target->setDownloadDestinationPath(*path);
            else target->setRawResponseData(cache->cachedResponseDataForURL(url_));
            const std::uint64_t length = std::strtoull(headers->get("Content-Length").c_str(), nullptr, 0);
            target->setContentLength(length);
            target->setTotalBytesRead(length);
            target->parseStringEncodingFromHeaders();
            std::vector<std::string> setCookies;
            // Only the single stored Set-Cookie value is parsed.
            if (const std::string* sc = headers->find("Set-Cookie")) setCookies.push_back(*sc);
            target->setResponseCookies(HttpCookie::fromSetCookieFields(setCookies, url_));
        }
    }
    target->setComplete(true);
    target->setDownloadComplete(true);
    // The original URL is set here only when no redirect has happened.
    if (redirectCount() == 0) setOriginalURL(url_);
    updateProgressIndicators();
    target->setDidUseCachedResponse(true);
    target->requestFinished();
    target->markAsFinished();
    // The HEAD request is finished too, since its main request took the answer.
    if (target != this) markAsFinished();
}

// Makes a HEAD copy sharing credentials, proxy, cookie, timeout and connection settings, but not
// the body or download destination. Setting mainRequest routes its progress and cached answers to
// this request.
std::shared_ptr<PVHTTPRequest> PVHTTPRequest::HEADRequest() {
    auto head = std::shared_ptr<PVHTTPRequest>(new PVHTTPRequest(url()));
    head->setRequestHeaders(requestHeaders());
    head->setRequestCookies(requestCookies());
    head->setUseCookiePersistence(useCookiePersistence());
    head->setUseKeychainPersistence(useKeychainPersistence());
    head->setUseSessionPersistence(useSessionPersistence());
    head->setAllowCompressedResponse(allowCompressedResponse());
    head->setUsername(username());
    head->setPassword(password());
    head->setDomain(domain());
    head->setProxyUsername(proxyUsername());
    head->setProxyPassword(proxyPassword());
    head->setProxyDomain(proxyDomain());
    head->setProxyHost(proxyHost());
    head->setProxyPort(proxyPort());
    head->setProxyType(proxyType());
    head->setShouldPresentAuthenticationDialog(shouldPresentAuthenticationDialog());
    head->setShouldPresentProxyAuthenticationDialog(shouldPresentProxyAuthenticationDialog());
    head->setTimeOutSeconds(timeOutSeconds());
    head->setUseHTTPVersionOne(useHTTPVersionOne());
    head->setValidatesSecureCertificate(validatesSecureCertificate());
    head->setClientCertificateIdentity(clientCertificateIdentity());
    head->setPACurl(PACurl());
    head->setShouldPresentCredentialsBeforeChallenge(shouldPresentCredentialsBeforeChallenge());
    head->setNumberOfTimesToRetryOnTimeout(numberOfTimesToRetryOnTimeout());
    head->setShouldUseRFC2616RedirectBehaviour(shouldUseRFC2616RedirectBehaviour());
    head->setShouldAttemptPersistentConnection(shouldAttemptPersistentConnection());
    head->setPersistentConnectionTimeoutSeconds(persistentConnectionTimeoutSeconds());
    head->setMainRequest(this);
    head->setRequestMethod("HEAD");
    return head;
}

}  // namespace pv
