/*
 * Caches decoded images in a mutex-guarded map and their bytes as files named by a digest of the
 * key. Two SerialTaskQueue instances, each with one worker thread, run the disk writes and the
 * disk reads. storeImage puts the image in memory at once and queues the write;
 * queryDiskCacheForKey answers from memory or queues a read whose result goes back to the main
 * thread, where lifeGuard_ is checked first. The constructor's notification observers call
 * clearMemory and cleanDisk, and the destructor removes them before it stops the queues.
 */
#include "http_ui/image_cache.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "core/log.h"
#include "core/memory_warning.h"
#include "core/paths.h"
#include "core/run_loop.h"
#include "core/whole_file.h"
#include "ui/services/application.h"

namespace pv {

// One worker thread running queued tasks in order; tasks not yet started can
// be dropped.
class SerialTaskQueue {
public:
    // worker_ is declared last, so the mutex, condition variable, deque and flag that run() uses
    // are built before the thread starts.
    SerialTaskQueue() : worker_([this] { run(); }) {}
    ~SerialTaskQueue() { stop(); }

    // After stop() a task is silently dropped; notifying outside the lock lets the worker take the
    // mutex at once.
    void add(std::function<void()> task) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            tasks_.push_back(std::move(task));
        }
        wake_.notify_one();
    }
    // A task already running is not affected.
    void cancelWaiting() {
        std::lock_guard lock(mutex_);
        tasks_.clear();
    }
    // Repeated calls return early. Pending tasks are dropped, a running task finishes, and join
    // waits for it.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            stopping_ = true;
            tasks_.clear();
        }
        wake_.notify_one();
        if (worker_.joinable()) worker_.join();
    }

private:
    void run() {
        for (;;) {
            std::function<void()> task;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
                // Returns even if tasks remain; stop() has cleared them already.
                if (stopping_) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            // Runs outside the lock, so add() and cancelWaiting() never wait for a task.
            task();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> tasks_;
    bool stopping_ = false;
    std::thread worker_;
};

namespace {

// A missing or empty file gives nullptr rather than a decode attempt.
UIImagePtr readImageFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    Data bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    return UIImage::imageWithData(bytes);
}

void writeImageFile(const std::filesystem::path& path, const Data& bytes) {
    std::string why;
    // A failed write is only logged; the memory copy stays.
    if (!writeOwnFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &why))
        log::writef(log::Level::Warning, "image cache: %s could not be written: %s", path.c_str(), why.c_str());
}

}  // namespace

PVImageCache& PVImageCache::sharedImageCache() {
    // Never deleted.
    static PVImageCache* const shared = new PVImageCache();
    return *shared;
}

PVImageCache::PVImageCache()
    : diskCachePath_(Paths::caches() / "ImageCache"),
      cacheInQueue_(std::make_unique<SerialTaskQueue>()),
      cacheOutQueue_(std::make_unique<SerialTaskQueue>()) {
    // A failure is only logged; storeKeyWithDataToDisk and clearDisk try again to create the
    // folder.
    if (!Paths::ensureDirectory(diskCachePath_)) log::warning("image cache folder could not be created");
    auto& center = NotificationCenter::defaultCenter();
    // Each callback captures this; the tokens are kept so that the destructor can remove them.
    observers_.push_back(center.addObserver(kDidReceiveMemoryWarningNotification, nullptr,
                                            [this](const Notification&) { clearMemory(); }));
    observers_.push_back(
        center.addObserver(UIApplicationWillTerminateNotification, nullptr, [this](const Notification&) { cleanDisk(); }));
    // Linux applications keep running in the background.
    observers_.push_back(center.addObserver(UIApplicationDidEnterBackgroundNotification, nullptr,
                                            [this](const Notification&) { clearMemory(); }));
}

PVImageCache::~PVImageCache() {
    // Observers go first so that no notification calls into a cache being destroyed; stopping then
    // joins both workers before the members they use are destroyed.
    observers_.clear();
    cacheInQueue_->stop();
    cacheOutQueue_->stop();
}

std::filesystem::path PVImageCache::cachePathForKey(const std::string& key) const {
    // An MD5 digest as hex is 32 characters, so any key becomes a flat, fixed-length file name.
    return diskCachePath_ / crypto::hex(crypto::md5(key));
}

void PVImageCache::remember(const std::string& key, const UIImagePtr& image) {
    std::lock_guard lock(memMutex_);
    // Replaces any earlier image under the key.
    memCache_[key] = image;
}

void PVImageCache::storeImage(const UIImagePtr& image, const std::optional<Data>& imageData, const std::string& key,
                              bool toDisk) {
    if (!image || key.empty()) return;
    if (toDisk && !imageData) return;
    // Memory is filled first, so a lookup right after storing hits before the disk write has run.
    remember(key, image);
    // key and imageData are copied into the task, since the caller's may be gone when the write
    // runs.
    if (toDisk) cacheInQueue_->add([this, key, imageData] { storeKeyWithDataToDisk(key, imageData); });
}

void PVImageCache::storeImage(const UIImagePtr& image, const std::string& key, bool toDisk) {
    storeImage(image, std::nullopt, key, toDisk);
}

void PVImageCache::storeKeyWithDataToDisk(const std::string& key, const std::optional<Data>& data) {
    // The folder may have been removed by clearDisk since construction.
    Paths::ensureDirectory(diskCachePath_);
    if (data) {
        writeImageFile(cachePathForKey(key), *data);
        return;
    }
    // Without bytes, the cached image, from memory or disk, is written as JPEG at full quality.
    if (auto image = imageFromKey(key, true)) {
        Data jpeg = UIImageJPEGRepresentation(*image, 1.0);
        if (!jpeg.empty()) writeImageFile(cachePathForKey(key), jpeg);
    }
}

UIImagePtr PVImageCache::imageFromKey(const std::string& key, bool fromDisk) {
    if (key.empty()) return nullptr;
    {
        std::lock_guard lock(memMutex_);
        if (auto it = memCache_.find(key); it != memCache_.end()) return it->second;
    }
    if (!fromDisk) return nullptr;
    // The read runs on the calling thread.
    UIImagePtr image = readImageFile(cachePathForKey(key));
    if (image) remember(key, image);
    return image;
}

void PVImageCache::queryDiskCacheForKey(const std::string& key, std::shared_ptr<PVImageCacheDelegate> delegate,
                                        std::any userInfo) {
    if (!delegate) return;
    if (key.empty()) {
        // An empty key is answered as not found, at once and on the calling thread.
        delegate->imageCache(*this, key, userInfo);
        return;
    }
    if (auto image = imageFromKey(key, false)) {
        delegate->imageCache(*this, image, key, userInfo);
        return;
    }
    auto path = cachePathForKey(key);
    const LifetimeGuard::Watch alive = lifeGuard_.watch();
    // The worker uses only copied values, not this; the delegate moves into the task, which keeps
    // it alive until the answer.
    cacheOutQueue_->add([this, alive, path, key, delegate = std::move(delegate), userInfo = std::move(userInfo)]() mutable {
        UIImagePtr image = readImageFile(path);
        performOnMainThread(
            [this, alive, image, key, delegate = std::move(delegate), userInfo = std::move(userInfo)] {
                // The cache may have been destroyed while the answer waited for the main loop.
                if (alive.expired()) return;
                if (image) {
                    remember(key, image);
                    delegate->imageCache(*this, image, key, userInfo);
                } else {
                    delegate->imageCache(*this, key, userInfo);
                }
            },
            false);
    });
}

void PVImageCache::removeImageForKey(const std::string& key) {
    if (key.empty()) return;
    {
        std::lock_guard lock(memMutex_);
        memCache_.erase(key);
    }
    std::error_code ec;
    // The error_code overload makes a missing file no error.
    std::filesystem::remove(cachePathForKey(key), ec);
}

void PVImageCache::clearMemory() {
    // Dropped writes leave their images unwritten on disk.
    cacheInQueue_->cancelWaiting();
    std::lock_guard lock(memMutex_);
    memCache_.clear();
}

void PVImageCache::clearDisk() {
    cacheInQueue_->cancelWaiting();
    std::error_code ec;
    std::filesystem::remove_all(diskCachePath_, ec);
    // Recreated so that later writes find the folder.
    Paths::ensureDirectory(diskCachePath_);
}

void PVImageCache::cleanDisk() {
    // Example: a file last written eight days ago is at or before the cutoff of now minus 604800
    // seconds, so it is removed.
    const auto cutoff = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(kMaxAgeSeconds);
    std::vector<std::filesystem::path> stale;
    std::error_code ec;
    // Collected first and removed afterwards, because removing entries during a recursive
    // iteration would invalidate the iterator; an error ends the walk.
    for (std::filesystem::recursive_directory_iterator it(diskCachePath_, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code timeError;
        const auto modified = std::filesystem::last_write_time(it->path(), timeError);
        if (!timeError && modified <= cutoff) stale.push_back(it->path());
    }
    for (const auto& path : stale) {
        std::error_code removeError;
        std::filesystem::remove_all(path, removeError);
    }
}

}  // namespace pv
