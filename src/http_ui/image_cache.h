// The remote-image cache: decoded images in memory, downloaded bytes on disk
// under Caches/ImageCache (one file per key, named by the key's MD5). Disk
// writes and reads each run on a serial queue of their own; answers reach the
// asker on the main thread. The memory part is let go on a memory warning or
// when the application goes to the background; files older than seven days
// are removed when the application terminates.
#pragma once

#include <any>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/lifetime_guard.h"
#include "core/notification_center.h"
#include "core/value.h"
#include "ui/graphics/image.h"

namespace pv {

class PVImageCache;
class SerialTaskQueue;

// Both answers are optional; the base bodies do nothing.
class PVImageCacheDelegate {
public:
    virtual ~PVImageCacheDelegate() = default;
    virtual void imageCache(PVImageCache&, const UIImagePtr& /*didFindImage*/, const std::string& /*forKey*/,
                            const std::any& /*userInfo*/) {}
    virtual void imageCache(PVImageCache&, const std::string& /*didNotFindImageForKey*/, const std::any& /*userInfo*/) {}
};

class PVImageCache {
public:
    // A file older than this is removed by cleanDisk().
    static constexpr std::int64_t kMaxAgeSeconds = 604800;

    // The one shared instance, created on first use and kept for the process.
    static PVImageCache& sharedImageCache();

    // The folder is Caches/ImageCache of the current home; it is created when missing.
    PVImageCache();
    ~PVImageCache();
    PVImageCache(const PVImageCache&) = delete;
    PVImageCache& operator=(const PVImageCache&) = delete;

    const std::filesystem::path& diskCachePath() const { return diskCachePath_; }
    std::filesystem::path cachePathForKey(const std::string& key) const;

    // Nothing happens without an image or a key, or when asked to write to
    // disk without data. The memory copy is kept at once; the write is queued.
    void storeImage(const UIImagePtr& image, const std::optional<Data>& imageData, const std::string& key, bool toDisk);
    void storeImage(const UIImagePtr& image, const std::string& key, bool toDisk = true);

    // The memory image or, on a miss and when asked, the one read now from
    // the key's file (which then stays in memory); nullptr for an empty key.
    UIImagePtr imageFromKey(const std::string& key, bool fromDisk = true);

    // Answers the delegate: at once for an empty key (not found) or a memory
    // hit, else on the main thread after a read on the read queue. The cache
    // keeps the delegate until it has answered. Nothing without a delegate.
    void queryDiskCacheForKey(const std::string& key, std::shared_ptr<PVImageCacheDelegate> delegate,
                              std::any userInfo = {});

    void removeImageForKey(const std::string& key);
    // Drops the memory images and the writes not yet started.
    void clearMemory();
    // Drops the writes not yet started and every file.
    void clearDisk();
    // Removes every file at least kMaxAgeSeconds old.
    void cleanDisk();

private:
    void storeKeyWithDataToDisk(const std::string& key, const std::optional<Data>& data);
    void remember(const std::string& key, const UIImagePtr& image);

    std::mutex memMutex_;  // the write queue may read memory too
    std::unordered_map<std::string, UIImagePtr> memCache_;
    std::filesystem::path diskCachePath_;
    std::unique_ptr<SerialTaskQueue> cacheInQueue_;
    std::unique_ptr<SerialTaskQueue> cacheOutQueue_;
    std::vector<NotificationCenter::Token> observers_;
    // Answers queued for the main loop check this, so that a cache destroyed
    // in between is not touched.
    LifetimeGuard lifeGuard_;
};

}  // namespace pv
