// Downloads one remote image and tells its delegate on the main thread: the
// bytes as received and the image decoded from them (nullptr when they are no
// image), or the failure.
#pragma once

#include <any>
#include <memory>
#include <optional>

#include "http/operation_queue.h"
#include "core/error.h"
#include "core/value.h"
#include "platform/network/url.h"
#include "ui/graphics/image.h"

namespace pv {

class PVWebImageDownloader;
class PVHTTPRequest;

inline constexpr const char* PVWebImageDownloadStartNotification = "PVWebImageDownloadStartNotification";
inline constexpr const char* PVWebImageDownloadStopNotification = "PVWebImageDownloadStopNotification";

// Every answer is optional; the base bodies do nothing.
class PVWebImageDownloaderDelegate {
public:
    virtual ~PVWebImageDownloaderDelegate() = default;
    virtual void imageDownloaderDidFinish(PVWebImageDownloader&) {}
    virtual void imageDownloader(PVWebImageDownloader&, const UIImagePtr& /*didFinishWithImage*/) {}
    virtual void imageDownloader(PVWebImageDownloader&, const std::optional<Error>& /*didFailWithError*/) {}
};

class PVWebImageDownloader : public std::enable_shared_from_this<PVWebImageDownloader> {
public:
    static constexpr double kTimeoutSeconds = 15;
    static constexpr int kMaxConcurrentDownloads = 4;

    // The queue image downloads run on: their own, apart from the request
    // engine's shared queue.
    static OperationQueue& downloadQueue();

    // Creates the downloader and starts it on the main thread, returning once
    // it has started. The delegate is not kept alive by the downloader.
    static std::shared_ptr<PVWebImageDownloader> downloaderWithURL(const Url& url, PVWebImageDownloaderDelegate* delegate,
                                                                   std::any userInfo = {}, bool lowPriority = false);
    ~PVWebImageDownloader();

    void start();
    // Stops a running download; the delegate hears nothing more.
    void cancel();

    const Url& url() const { return url_; }
    PVWebImageDownloaderDelegate* delegate() const { return delegate_; }
    void setDelegate(PVWebImageDownloaderDelegate* d) { delegate_ = d; }
    // The bytes received so far; null before the start and after a failure.
    const std::optional<Data>& imageData() const { return imageData_; }
    const std::any& userInfo() const { return userInfo_; }
    bool lowPriority() const { return lowPriority_; }
    void setLowPriority(bool low) { lowPriority_ = low; }
    bool isDownloading() const { return static_cast<bool>(connection_); }

private:
    class Connection;
    PVWebImageDownloader(Url url, PVWebImageDownloaderDelegate* delegate, std::any userInfo, bool lowPriority);
    void connectionDidFinishLoading(const Data& bytes);
    void connectionDidFail(const std::optional<Error>& error);

    Url url_;
    PVWebImageDownloaderDelegate* delegate_ = nullptr;
    std::shared_ptr<Connection> connection_;
    std::optional<Data> imageData_;
    std::any userInfo_;
    bool lowPriority_ = false;
};

}  // namespace pv
