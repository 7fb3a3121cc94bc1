/*
 * Keeps HTTP answers on disk as pairs of files named by an MD5 key of the URL: the body under the
 * URL's extension and the headers as a JSON dictionary. Each pair sits in a session folder or a
 * permanent folder under the storage path. storeResponseForRequest decides whether and where a
 * successful answer is written, and records an absolute expiry inside the stored headers.
 * canUseCachedDataForRequest and isCachedDataCurrentForRequest combine the policy bits, the stored
 * files and that expiry to decide whether a request may be answered from disk. Public methods take
 * accessLock_ and work through the Locked helpers, which expect it to be held.
 */
#include "http/download_cache.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json/object_json_writing.h"
#include "json/string_json_parsing.h"
#include "http/http_request.h"
#include "core/crypto.h"
#include "core/log.h"
#include "core/paths.h"
#include "core/whole_file.h"

namespace pv {

namespace {

// A header that exists only in stored headers, holding the expiry in seconds since 1970;
// isCachedDataCurrentForRequest compares it with the clock.
constexpr const char* kExpiresKey = "X-PVHTTPRequest-Expires";
constexpr const char* kSessionStore = "SessionStore";
constexpr const char* kPermanentStore = "PermanentStore";
constexpr const char* kHeadersExtension = "cachedheaders";

// Wall-clock seconds since 1970, with fractions, in the same unit as the stored expiry.
double nowSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// The whole file as bytes, or nullopt when it cannot be opened.
std::optional<std::string> readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Returns nullopt when the file is missing, is not JSON, or holds something other than a
// dictionary.
std::optional<Dictionary> readHeaders(const std::string& path) {
    const auto text = readFile(path);
    if (!text) return std::nullopt;
    auto value = JSONValue(*text);
    if (!value || !value->isDictionary()) return std::nullopt;
    return value->dictionary();
}

}  // namespace

PVDownloadCache::PVDownloadCache() = default;

PVDownloadCache& PVDownloadCache::sharedCache() {
    // Built once on first use, through the thread-safe start-up of a function-local static, and
    // never destroyed; setting its path can throw PVCacheException from that first call.
    static auto* cache = [] {
        auto* c = new PVDownloadCache;
        c->setStoragePath(Paths::caches() / "PVHTTPRequestCache");
        return c;
    }();
    return *cache;
}

int PVDownloadCache::defaultCachePolicy() const {
    std::lock_guard lock(accessLock_);
    return defaultCachePolicy_;
}

void PVDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard lock(accessLock_);
    // A policy of 0 stands for no choice and gives the default policy, 4.
    defaultCachePolicy_ = policy == 0 ? PVAskServerIfModifiedWhenStaleCachePolicy : policy;
}

std::optional<std::filesystem::path> PVDownloadCache::storagePath() const {
    std::lock_guard lock(accessLock_);
    return storagePath_;
}

bool PVDownloadCache::shouldRespectCacheControlHeaders() const {
    std::lock_guard lock(accessLock_);
    return shouldRespectCacheControlHeaders_;
}

void PVDownloadCache::setShouldRespectCacheControlHeaders(bool respect) {
    std::lock_guard lock(accessLock_);
    shouldRespectCacheControlHeaders_ = respect;
}

void PVDownloadCache::setStoragePath(const std::filesystem::path& path) {
    std::lock_guard lock(accessLock_);
    // The old location's session store is emptied before the move, and the new location's at the
    // end, so session entries never outlive a change of path.
    if (storagePath_) clearLocked(PVCacheForSessionDurationCacheStoragePolicy);
    storagePath_ = path;
    // The root folder and both stores are created; a plain file already at any of these names
    // throws rather than being replaced.
    for (const auto& dir : {path, path / kSessionStore, path / kPermanentStore}) {
        std::error_code ec;
        if (std::filesystem::exists(dir, ec) && !std::filesystem::is_directory(dir, ec))
            throw PVCacheException("FileExistsAtCachePath", "Cannot create a directory for the cache at '" + dir.string() +
                                                                "', because a file already exists");
        if (!Paths::ensureDirectory(dir))
            throw PVCacheException("FailedToCreateCacheDirectory",
                                   "Failed to create a directory for the cache at '" + dir.string() + "'");
    }
    clearLocked(PVCacheForSessionDurationCacheStoragePolicy);
}

std::string PVDownloadCache::keyForURL(const Url& url) {
    std::string text = url.absoluteString();
    // One trailing slash is dropped, so a URL ending in a/ and one ending in a share a key. The
    // key is the MD5 digest written as 32 uppercase hex digits.
    if (!text.empty() && text.back() == '/') text.pop_back();
    const auto digest = crypto::md5(text);
    std::string out;
    char hex[3];
    for (auto b : digest) {
        std::snprintf(hex, sizeof hex, "%02X", b);
        out += hex;
    }
    return out;
}

std::string PVDownloadCache::bodyExtension(const Url& url) {
    const std::string ext = url.pathExtension();
    // A URL with no path extension stores its body with the extension html.
    return ext.empty() ? "html" : ext;
}

std::optional<std::string> PVDownloadCache::existingPathLocked(const Url& url, const std::string& extension) const {
    if (!storagePath_) return std::nullopt;
    const std::string name = keyForURL(url) + "." + extension;
    // The session store is searched first, so a session copy hides a permanent one for the same
    // URL.
    for (const char* store : {kSessionStore, kPermanentStore}) {
        const auto p = *storagePath_ / store / name;
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p.string();
    }
    return std::nullopt;
}

std::optional<std::string> PVDownloadCache::storePathLocked(const PVCacheRequest& request,
                                                            const std::string& extension) const {
    if (!storagePath_) return std::nullopt;
    // Policy 0 selects the session store; every other value selects the permanent one.
    const char* store = request.cacheStoragePolicy == 0 ? kSessionStore : kPermanentStore;
    return (*storagePath_ / store / (keyForURL(request.url) + "." + extension)).string();
}

std::optional<std::string> PVDownloadCache::pathToCachedResponseDataForURL(const Url& url) const {
    std::lock_guard lock(accessLock_);
    return existingPathLocked(url, bodyExtension(url));
}

std::optional<std::string> PVDownloadCache::pathToCachedResponseHeadersForURL(const Url& url) const {
    std::lock_guard lock(accessLock_);
    return existingPathLocked(url, kHeadersExtension);
}

std::optional<std::string> PVDownloadCache::pathToStoreCachedResponseDataForRequest(const PVCacheRequest& request) const {
    std::lock_guard lock(accessLock_);
    return storePathLocked(request, bodyExtension(request.url));
}

std::optional<std::string> PVDownloadCache::pathToStoreCachedResponseHeadersForRequest(const PVCacheRequest& request) const {
    std::lock_guard lock(accessLock_);
    return storePathLocked(request, kHeadersExtension);
}

std::optional<HttpHeaders> PVDownloadCache::cachedResponseHeadersForURL(const Url& url) const {
    const auto path = pathToCachedResponseHeadersForURL(url);
    if (!path) return std::nullopt;
    auto d = readHeaders(*path);
    if (!d) return std::nullopt;
    HttpHeaders h;
    // Strings are kept as they are. Numbers, such as the stored expiry, become text through
    // std::to_string, so 3600 becomes 3600.000000. Any other value is dropped.
    for (const auto& [k, v] : *d) {
        if (v.isString()) h.set(k, v.string());
        else if (v.isNumber()) h.set(k, std::to_string(v.toDouble()));
    }
    return h;
}

std::optional<Data> PVDownloadCache::cachedResponseDataForURL(const Url& url) const {
    const auto path = pathToCachedResponseDataForURL(url);
    if (!path) return std::nullopt;
    auto text = readFile(*path);
    if (!text) return std::nullopt;
    return Data(text->begin(), text->end());
}

bool PVDownloadCache::serverAllowsResponseCachingForRequest(const PVCacheRequest& request) {
    const auto headers = request.responseHeaders;
    if (!headers) return false;
    const std::string cacheControl = toLower(headers->get("Cache-Control"));
    const std::string pragma = toLower(headers->get("Pragma"));
    return cacheControl != "no-cache" && cacheControl != "no-store" && pragma != "no-cache";
}

void PVDownloadCache::storeResponseForRequest(const PVCacheRequest& request, double maxAge) {
    std::lock_guard lock(accessLock_);
    const auto headers = request.responseHeaders;
    // Only a 200 answer with headers, from a request that did not fail, is stored, and never when
    // the do-not-write policy bit is set.
    if (request.failed || !headers || request.responseStatusCode != 200 ||
        (request.cachePolicy & PVDoNotWriteToCacheCachePolicy))
        return;
    if (shouldRespectCacheControlHeaders_ && !serverAllowsResponseCachingForRequest(request)) return;
    const auto headerPath = storePathLocked(request, kHeadersExtension);
    const auto dataPath = storePathLocked(request, bodyExtension(request.url));
    if (!headerPath || !dataPath) return;
    Dictionary stored = headers->toDictionary();
    // The stored body is the inflated one, so the encoding header would no longer describe it.
    if (request.responseCompressed) stored.remove("Content-Encoding");
    // A maxAge of 0 means the caller gave none, so Cache-Control's max-age is used instead. For
    // "public, max-age=3600" the = is skipped and atof gives 3600.
    if (maxAge == 0) {
        const std::string cc = toLower(headers->get("Cache-Control"));
        if (const auto pos = cc.find("max-age"); pos != std::string::npos) {
            std::size_t i = pos + 7;
            while (i < cc.size() && (cc[i] == ' ' || cc[i] == '=')) ++i;
            maxAge = std::atof(cc.c_str() + i);
        }
    }
    // With a max age, the expiry is now plus that many seconds. Otherwise an Expires date that
    // parses is stored as it is. With neither, no expiry is written, and the entry then counts as
    // stale whenever cache headers are respected.
    if (maxAge != 0) {
        stored.set(kExpiresKey, nowSince1970() + maxAge);
    } else if (const std::string* expires = headers->find("Expires")) {
        if (auto t = PVHTTPRequest::dateFromRFC1123String(*expires)) stored.set(kExpiresKey, *t);
    }
    // Each file whole, the body first: a store cut short leaves the entry it
    // would replace, and headers never describe a body that is not theirs.
    const auto unwritten = [](const std::string& file, const std::string& why) {
        log::writef(log::Level::Warning, "download cache: %s could not be written: %s", file.c_str(), why.c_str());
    };
    std::string why;
    bool bodyStored = true;
    // A download made to a file is copied into the store, unless it was already written to the
    // store's own path; otherwise the body comes from the responseData callback. With neither, no
    // body is written and only the headers are stored.
    if (const auto destination = request.downloadDestinationPath) {
        if (*destination != *dataPath) bodyStored = copyOwnFile(*destination, *dataPath, &why);
    } else if (auto body = request.responseData ? request.responseData() : std::nullopt) {
        const std::string_view bytes(reinterpret_cast<const char*>(body->data()), body->size());
        bodyStored = writeOwnFile(*dataPath, bytes, &why);
    }
    if (!bodyStored) {
        unwritten(*dataPath, why);
        return;
    }
    auto json = JSONRepresentation(Value(stored));
    if (json && !writeOwnFile(*headerPath, *json, &why)) {
        // The new body under the old headers would be served as the old answer.
        unwritten(*headerPath, why);
        // Both files are removed, so the URL ends up simply uncached rather than half old and half
        // new.
        std::error_code ec;
        std::filesystem::remove(*dataPath, ec);
        std::filesystem::remove(*headerPath, ec);
    }
}

void PVDownloadCache::removeCachedDataForURL(const Url& url) {
    std::lock_guard lock(accessLock_);
    std::error_code ec;
    // Each look-up takes the first store holding the file, so when both stores have an entry one
    // call removes only the session copy.
    if (auto p = existingPathLocked(url, kHeadersExtension)) std::filesystem::remove(*p, ec);
    if (auto p = existingPathLocked(url, bodyExtension(url))) std::filesystem::remove(*p, ec);
}

void PVDownloadCache::removeCachedDataForRequest(const PVCacheRequest& request) { removeCachedDataForURL(request.url); }

bool PVDownloadCache::isCachedDataCurrentForRequest(const PVCacheRequest& request) const {
    std::lock_guard lock(accessLock_);
    if (!storagePath_) return false;
    const Url url = request.url;
    const auto headerPath = existingPathLocked(url, kHeadersExtension);
    // Both files must exist; if either is missing, nothing counts as current.
    if (!headerPath || !existingPathLocked(url, bodyExtension(url))) return false;
    const auto stored = readHeaders(*headerPath);
    if (!stored) return false;
    // When an answer is in hand, a 304 confirms the stored copy. Otherwise the answer must carry
    // both an Etag and a Last-Modified equal to the stored ones, whose names are matched in any
    // case.
    if (const auto response = request.responseHeaders) {
        if (request.responseStatusCode == 304) return true;
        for (const char* name : {"Etag", "Last-Modified"}) {
            const std::string* mine = response->find(name);
            const Value* theirs = nullptr;
            for (const auto& [k, v] : *stored)
                if (equalsIgnoringCase(k, name)) theirs = &v;
            if (!mine || !theirs || !theirs->isString() || theirs->string() != *mine) return false;
        }
    }
    // When cache headers are not respected, an entry that got this far is current whatever its
    // expiry; otherwise the stored expiry must not yet have passed.
    if (!shouldRespectCacheControlHeaders_) return true;
    const Value* expires = stored->find(kExpiresKey);
    return expires && expires->isNumber() && expires->toDouble() >= nowSince1970();
}

bool PVDownloadCache::canUseCachedDataForRequest(const PVCacheRequest& request) const {
    // The bits are tested in a fixed order, so earlier ones win: do-not-read refuses even a fresh
    // entry, and do-not-load accepts before the files are checked. With the default policy 4 and
    // both files present, the answer comes down to isCachedDataCurrentForRequest.
    const int policy = request.cachePolicy;
    if (policy & PVDoNotReadFromCacheCachePolicy) return false;
    if (policy & PVDontLoadCachePolicy) return true;
    const Url url = request.url;
    if (!pathToCachedResponseHeadersForURL(url) || !pathToCachedResponseDataForURL(url)) return false;
    if (policy & PVOnlyLoadIfNotCachedCachePolicy) return true;
    // After a completed load, the fallback bit accepts the stored copy without checking whether it
    // is current.
    if (request.complete && (policy & PVFallbackToCacheIfLoadFailsCachePolicy)) return true;
    const bool ask = (policy & PVAskServerIfModifiedWhenStaleCachePolicy) ||
                     ((policy & PVAskServerIfModifiedCachePolicy) && request.responseHeaders);
    return ask && isCachedDataCurrentForRequest(request);
}

void PVDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::lock_guard lock(accessLock_);
    clearLocked(storagePolicy);
}

void PVDownloadCache::clearLocked(int storagePolicy) {
    if (!storagePath_) return;
    // As in storePathLocked, 0 means the session store and any other value the permanent one.
    const auto dir = *storagePath_ / (storagePolicy == 0 ? kSessionStore : kPermanentStore);
    std::error_code ec;
    if (!std::filesystem::exists(dir, ec)) return;
    // A store that does not exist has nothing to clear. A store that cannot be listed, or an entry
    // that cannot be removed, throws PVCacheException, which can happen part way through the
    // clearing.
    std::filesystem::directory_iterator it(dir, ec);
    if (ec)
        throw PVCacheException("FailedToTraverseCacheDirectory", "Listing cache directory failed at path '" + dir.string() + "'");
    for (const auto& entry : it) {
        std::filesystem::remove_all(entry.path(), ec);
        if (ec)
            throw PVCacheException("FailedToRemoveCacheFile",
                                   "Failed to remove cached data at path '" + entry.path().string() + "'");
    }
}

// These overloads take the request's cacheRequest() view and hand it to the versions above.
void PVDownloadCache::storeResponseForRequest(PVHTTPRequest& request, double maxAge) {
    storeResponseForRequest(request.cacheRequest(), maxAge);
}
bool PVDownloadCache::isCachedDataCurrentForRequest(PVHTTPRequest& request) const {
    return isCachedDataCurrentForRequest(request.cacheRequest());
}
bool PVDownloadCache::canUseCachedDataForRequest(PVHTTPRequest& request) const {
    return canUseCachedDataForRequest(request.cacheRequest());
}
void PVDownloadCache::removeCachedDataForRequest(PVHTTPRequest& request) { removeCachedDataForURL(request.url()); }

}  // namespace pv
