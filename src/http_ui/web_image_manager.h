// Hands remote images to whoever waits for them: from the image cache when it
// has them, else from one download per URL shared by every waiter. A URL
// whose reply was no image is not asked for again while the process lives
// (unless a caller asks to retry).
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "http_ui/image_cache.h"
#include "http_ui/web_image_downloader.h"

namespace pv {

class PVWebImageManager;

// Both answers are optional; the base bodies do nothing.
class PVWebImageManagerDelegate {
public:
    virtual ~PVWebImageManagerDelegate() = default;
    virtual void webImageManager(PVWebImageManager&, const UIImagePtr& /*didFinishWithImage*/) {}
    virtual void webImageManager(PVWebImageManager&, const std::optional<Error>& /*didFailWithError*/) {}
};

class PVWebImageManager : public PVImageCacheDelegate,
                          public PVWebImageDownloaderDelegate,
                          public std::enable_shared_from_this<PVWebImageManager> {
public:
    // The one shared instance over the shared cache, kept for the process.
    static PVWebImageManager& sharedManager();
    // A manager over the given cache, which must outlive it.
    static std::shared_ptr<PVWebImageManager> create(PVImageCache& cache);
    ~PVWebImageManager() override;

    // Main thread. Nothing for an empty URL or no delegate, and nothing at all
    // (no answer) for a URL that failed before unless retryFailed. The
    // delegate is kept until it has been answered or cancels.
    void downloadWithURL(const Url& url, std::shared_ptr<PVWebImageManagerDelegate> delegate, bool retryFailed = false,
                         bool lowPriority = false);
    // Drops the first waiting entry of this delegate; its download stops when
    // no one else waits for it.
    void cancelForDelegate(const PVWebImageManagerDelegate* delegate);
    UIImagePtr imageWithURL(const Url& url);

    // What is running and waiting, for observers and tests.
    std::size_t waitingCount() const { return delegates_.size(); }
    std::shared_ptr<PVWebImageDownloader> downloaderForURL(const Url& url) const;
    bool hasFailed(const Url& url) const { return failedURLs_.count(url.absoluteString()) != 0; }

    // PVImageCacheDelegate
    void imageCache(PVImageCache&, const UIImagePtr& image, const std::string& key, const std::any& userInfo) override;
    void imageCache(PVImageCache&, const std::string& key, const std::any& userInfo) override;
    // PVWebImageDownloaderDelegate
    void imageDownloader(PVWebImageDownloader& downloader, const UIImagePtr& image) override;
    void imageDownloader(PVWebImageDownloader& downloader, const std::optional<Error>& error) override;

private:
    explicit PVWebImageManager(PVImageCache& cache) : cache_(cache) {}
    struct Request;

    PVImageCache& cache_;
    // Parallel: entry i is a waiting delegate and the download it waits for.
    std::vector<std::shared_ptr<PVWebImageManagerDelegate>> delegates_;
    std::vector<std::shared_ptr<PVWebImageDownloader>> downloaders_;
    std::map<std::string, std::shared_ptr<PVWebImageDownloader>> downloaderForURL_;
    std::set<std::string> failedURLs_;
};

}  // namespace pv
