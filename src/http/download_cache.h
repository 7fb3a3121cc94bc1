// An on-disk store of GET answers keyed by URL, honouring the server's
// caching headers, with a session store and a permanent store.
#pragma once

#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/value.h"
#include "platform/network/http_message.h"
#include "platform/network/url.h"

namespace pv {

class PVHTTPRequest;

// Cache policy bits of a request.
enum PVCachePolicy : int {
    PVDoNotReadFromCacheCachePolicy = 1,
    PVDoNotWriteToCacheCachePolicy = 2,
    PVAskServerIfModifiedWhenStaleCachePolicy = 4,
    PVAskServerIfModifiedCachePolicy = 8,
    PVOnlyLoadIfNotCachedCachePolicy = 16,
    PVDontLoadCachePolicy = 32,
    PVFallbackToCacheIfLoadFailsCachePolicy = 64,
};
enum PVCacheStoragePolicy : int { PVCacheForSessionDurationCacheStoragePolicy = 0, PVCachePermanentlyCacheStoragePolicy = 1 };

// What the cache reads of a request: its URL, policies and answer.
struct PVCacheRequest {
    Url url;
    int cachePolicy = 0;
    int cacheStoragePolicy = 0;
    bool complete = false;
    bool failed = false;
    std::optional<HttpHeaders> responseHeaders;
    int responseStatusCode = 0;
    bool responseCompressed = false;
    std::optional<std::string> downloadDestinationPath;
    std::function<std::optional<Data>()> responseData;  // the body, inflated
};

// Raised when the cache's folders cannot be made, listed or cleared.
class PVCacheException : public std::runtime_error {
public:
    PVCacheException(std::string name, const std::string& reason) : std::runtime_error(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

class PVDownloadCache {
public:
    PVDownloadCache();
    static PVDownloadCache& sharedCache();

    int defaultCachePolicy() const;
    void setDefaultCachePolicy(int policy);
    std::optional<std::filesystem::path> storagePath() const;
    void setStoragePath(const std::filesystem::path& path);
    bool shouldRespectCacheControlHeaders() const;
    void setShouldRespectCacheControlHeaders(bool respect);

    void storeResponseForRequest(const PVCacheRequest& request, double maxAge);
    std::optional<HttpHeaders> cachedResponseHeadersForURL(const Url& url) const;
    std::optional<Data> cachedResponseDataForURL(const Url& url) const;
    std::optional<std::string> pathToCachedResponseDataForURL(const Url& url) const;
    std::optional<std::string> pathToCachedResponseHeadersForURL(const Url& url) const;
    std::optional<std::string> pathToStoreCachedResponseDataForRequest(const PVCacheRequest& request) const;
    std::optional<std::string> pathToStoreCachedResponseHeadersForRequest(const PVCacheRequest& request) const;
    void removeCachedDataForURL(const Url& url);
    void removeCachedDataForRequest(const PVCacheRequest& request);
    bool isCachedDataCurrentForRequest(const PVCacheRequest& request) const;
    bool canUseCachedDataForRequest(const PVCacheRequest& request) const;
    void clearCachedResponsesForStoragePolicy(int storagePolicy);

    static bool serverAllowsResponseCachingForRequest(const PVCacheRequest& request);
    static std::string keyForURL(const Url& url);

    // The same for a request as its owner sees it.
    void storeResponseForRequest(PVHTTPRequest& request, double maxAge);
    bool isCachedDataCurrentForRequest(PVHTTPRequest& request) const;
    bool canUseCachedDataForRequest(PVHTTPRequest& request) const;
    void removeCachedDataForRequest(PVHTTPRequest& request);

private:
    // The parts of the calls above, with accessLock_ held.
    std::optional<std::string> existingPathLocked(const Url& url, const std::string& extension) const;
    std::optional<std::string> storePathLocked(const PVCacheRequest& request, const std::string& extension) const;
    void clearLocked(int storagePolicy);
    static std::string bodyExtension(const Url& url);

    // The settings and the store's files: a store, a look-up and a removal
    // never interleave, so no one reads a half-written answer. Held while the
    // files are read and written; nothing called under it comes back here.
    mutable std::mutex accessLock_;
    int defaultCachePolicy_ = PVAskServerIfModifiedWhenStaleCachePolicy;
    std::optional<std::filesystem::path> storagePath_;
    bool shouldRespectCacheControlHeaders_ = true;
};

}  // namespace pv
