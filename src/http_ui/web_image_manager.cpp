/*
 * Serves images to waiting delegates. Each request first goes to the image cache, with its details
 * as user info. A hit answers the delegate at once. A miss joins the delegate to the single
 * downloader for that URL, which is created on first need. Waiters live in two parallel vectors,
 * one entry per wait, and the URL map holds the running downloader. When a download ends, each
 * waiter on it is answered and removed; a reply that decodes to no image marks the URL failed and
 * is not cached.
 */
#include "http_ui/web_image_manager.h"

namespace pv {

// What a cache query carries for the manager.
struct PVWebImageManager::Request {
    // Owning, so the waiter stays alive through the disk look-up.
    std::shared_ptr<PVWebImageManagerDelegate> delegate;
    Url url;
    bool lowPriority = false;
    bool retryFailed = false;
};

PVWebImageManager& PVWebImageManager::sharedManager() {
    // Created once and never freed, so shared_from_this() always has an owner.
    static auto* const shared = new std::shared_ptr<PVWebImageManager>(create(PVImageCache::sharedImageCache()));
    return **shared;
}

std::shared_ptr<PVWebImageManager> PVWebImageManager::create(PVImageCache& cache) {
    return std::shared_ptr<PVWebImageManager>(new PVWebImageManager(cache));
}

PVWebImageManager::~PVWebImageManager() {
    // The delegate is cleared before cancelling, so a downloader held elsewhere cannot report into
    // the destroyed manager.
    for (auto& [url, downloader] : downloaderForURL_) {
        downloader->setDelegate(nullptr);
        downloader->cancel();
    }
}

void PVWebImageManager::downloadWithURL(const Url& url, std::shared_ptr<PVWebImageManagerDelegate> delegate,
                                        bool retryFailed, bool lowPriority) {
    if (url.empty() || !delegate) return;
    if (!retryFailed && hasFailed(url)) return;
    cache_.queryDiskCacheForKey(url.absoluteString(), shared_from_this(),
                                Request{std::move(delegate), url, lowPriority, retryFailed});
}

void PVWebImageManager::imageCache(PVImageCache&, const UIImagePtr& image, const std::string&,
                                   const std::any& userInfo) {
    const auto* request = std::any_cast<Request>(&userInfo);
    if (request && request->delegate) request->delegate->webImageManager(*this, image);
}

void PVWebImageManager::imageCache(PVImageCache&, const std::string&, const std::any& userInfo) {
    const auto* request = std::any_cast<Request>(&userInfo);
    if (!request || !request->delegate) return;
    // The URL may have failed while its disk look-up ran.
    if (!request->retryFailed && hasFailed(request->url)) return;
    const std::string key = request->url.absoluteString();
    // operator[] makes an empty slot on first use, so one downloader serves every waiter on the
    // URL. A normal-priority waiter lifts the low-priority flag of a download that is already
    // shared.
    auto& downloader = downloaderForURL_[key];
    if (!downloader)
        downloader = PVWebImageDownloader::downloaderWithURL(request->url, this, {}, request->lowPriority);
    else if (!request->lowPriority && downloader->lowPriority())
        downloader->setLowPriority(false);
    delegates_.push_back(request->delegate);
    downloaders_.push_back(downloader);
}

// Only the first matching entry goes. The download is cancelled only when no remaining entry waits
// on it, and its map entry is erased only if it still names that downloader.
void PVWebImageManager::cancelForDelegate(const PVWebImageManagerDelegate* delegate) {
    std::size_t i = 0;
    while (i < delegates_.size() && delegates_[i].get() != delegate) ++i;
    if (i == delegates_.size()) return;
    auto downloader = downloaders_[i];
    delegates_.erase(delegates_.begin() + static_cast<std::ptrdiff_t>(i));
    downloaders_.erase(downloaders_.begin() + static_cast<std::ptrdiff_t>(i));
    for (const auto& other : downloaders_)
        if (other == downloader) return;
    downloader->cancel();
    auto it = downloaderForURL_.find(downloader->url().absoluteString());
    if (it != downloaderForURL_.end() && it->second == downloader) downloaderForURL_.erase(it);
}

void PVWebImageManager::imageDownloader(PVWebImageDownloader& downloader, const UIImagePtr& image) {
    auto self = shared_from_this();
    // Walking backwards lets entry i be erased without skipping any. Each waiter is removed before
    // it is called, so a cancel from inside the callback no longer finds it. A null image is
    // answered as a failure with no error.
    for (std::size_t i = downloaders_.size(); i-- > 0;) {
        if (downloaders_[i].get() != &downloader) continue;
        auto delegate = delegates_[i];
        delegates_.erase(delegates_.begin() + static_cast<std::ptrdiff_t>(i));
        downloaders_.erase(downloaders_.begin() + static_cast<std::ptrdiff_t>(i));
        if (image)
            delegate->webImageManager(*this, image);
        else
            delegate->webImageManager(*this, std::optional<Error>());
        // With three entries i starts at 2; if its erase and two cancels inside the callback leave
        // size 0, i drops to 0 and the loop ends instead of reading past the end.
        if (i > downloaders_.size()) i = downloaders_.size();  // a delegate may cancel others
    }
    const std::string key = downloader.url().absoluteString();
    // Only an image is cached. A reply that is no image stops later requests for the URL at the
    // failure check, unless they retry.
    if (image)
        cache_.storeImage(image, downloader.imageData(), key, true);
    else
        failedURLs_.insert(key);
    auto it = downloaderForURL_.find(key);
    if (it != downloaderForURL_.end() && it->second.get() == &downloader) downloaderForURL_.erase(it);
}

// Unlike a non-image reply, a transport failure does not mark the URL failed, so a later request
// downloads again.
void PVWebImageManager::imageDownloader(PVWebImageDownloader& downloader, const std::optional<Error>& error) {
    auto self = shared_from_this();
    for (std::size_t i = downloaders_.size(); i-- > 0;) {
        if (downloaders_[i].get() != &downloader) continue;
        auto delegate = delegates_[i];
        delegates_.erase(delegates_.begin() + static_cast<std::ptrdiff_t>(i));
        downloaders_.erase(downloaders_.begin() + static_cast<std::ptrdiff_t>(i));
        delegate->webImageManager(*this, error);
        if (i > downloaders_.size()) i = downloaders_.size();
    }
    auto it = downloaderForURL_.find(downloader.url().absoluteString());
    if (it != downloaderForURL_.end() && it->second.get() == &downloader) downloaderForURL_.erase(it);
}

std::shared_ptr<PVWebImageDownloader> PVWebImageManager::downloaderForURL(const Url& url) const {
    auto it = downloaderForURL_.find(url.absoluteString());
    return it == downloaderForURL_.end() ? nullptr : it->second;
}

UIImagePtr PVWebImageManager::imageWithURL(const Url& url) { return cache_.imageFromKey(url.absoluteString()); }

}  // namespace pv
