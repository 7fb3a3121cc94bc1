#include "http_ui/web_image_downloader.h"

#include "http/http_request.h"
#include "core/notification_center.h"
#include "core/run_loop.h"

namespace pv {

// Downloads run through the HTTP client: it already brings the socket,
// TLS, proxy, cookie and time-out handling, runs on its network thread and
// answers on the main thread, which is all an image download needs.
class PVWebImageDownloader::Connection : public PVHTTPRequestDelegate,
                                         public std::enable_shared_from_this<Connection> {
public:
    explicit Connection(PVWebImageDownloader& owner) : owner_(owner) {}
    ~Connection() override { cancel(); }

    void start(const Url& url, bool lowPriority) {
        request_ = PVHTTPRequest::requestWithURL(url);
        request_->setDownloadCache(nullptr);  // always asks the server
        request_->setTimeOutSeconds(kTimeoutSeconds);
        // Low-priority images wait behind everything else the client has to do.
        if (lowPriority) request_->setQueuePriority(-4);
        request_->setDelegate(this);
        // Pictures wait in a queue of their own, so they never hold back a
        // request of the account server's behind them.
        PVWebImageDownloader::downloadQueue().addOperation(request_);
    }
    void cancel() {
        if (!request_) return;
        auto stopped = std::move(request_);
        stopped->clearDelegatesAndCancel();
    }

    void requestFinished(PVHTTPRequest& r) override {
        if (&r != request_.get()) return;
        auto keep = shared_from_this();  // the owner drops us while we report
        auto done = std::move(request_);
        owner_.connectionDidFinishLoading(r.responseData().value_or(Data{}));
    }
    void requestFailed(PVHTTPRequest& r) override {
        if (&r != request_.get()) return;
        auto keep = shared_from_this();
        auto done = std::move(request_);
        owner_.connectionDidFail(r.error());
    }

private:
    PVWebImageDownloader& owner_;
    std::shared_ptr<PVHTTPRequest> request_;
};

OperationQueue& PVWebImageDownloader::downloadQueue() {
    static auto* queue = [] {
        auto q = OperationQueue::create();
        q->setMaxConcurrentOperationCount(kMaxConcurrentDownloads);
        return new std::shared_ptr<OperationQueue>(std::move(q));
    }();
    return **queue;
}

PVWebImageDownloader::PVWebImageDownloader(Url url, PVWebImageDownloaderDelegate* delegate, std::any userInfo,
                                           bool lowPriority)
    : url_(std::move(url)), delegate_(delegate), userInfo_(std::move(userInfo)), lowPriority_(lowPriority) {}

PVWebImageDownloader::~PVWebImageDownloader() {
    if (connection_) connection_->cancel();
}

std::shared_ptr<PVWebImageDownloader> PVWebImageDownloader::downloaderWithURL(const Url& url,
                                                                              PVWebImageDownloaderDelegate* delegate,
                                                                              std::any userInfo, bool lowPriority) {
    std::shared_ptr<PVWebImageDownloader> downloader(
        new PVWebImageDownloader(url, delegate, std::move(userInfo), lowPriority));
    performOnMainThread([downloader] { downloader->start(); }, true);
    return downloader;
}

void PVWebImageDownloader::start() {
    if (url_.empty()) {
        if (delegate_) delegate_->imageDownloader(*this, std::optional<Error>());
        return;
    }
    connection_ = std::make_shared<Connection>(*this);
    imageData_ = Data{};
    NotificationCenter::defaultCenter().post(PVWebImageDownloadStartNotification);
    connection_->start(url_, lowPriority_);
}

void PVWebImageDownloader::connectionDidFinishLoading(const Data& bytes) {
    auto self = shared_from_this();  // the delegate may let go of us
    imageData_ = bytes;
    auto finished = std::move(connection_);
    NotificationCenter::defaultCenter().post(PVWebImageDownloadStopNotification);
    if (delegate_) delegate_->imageDownloaderDidFinish(*this);
    if (delegate_) delegate_->imageDownloader(*this, UIImage::imageWithData(*imageData_));
}

void PVWebImageDownloader::connectionDidFail(const std::optional<Error>& error) {
    auto self = shared_from_this();
    auto failed = std::move(connection_);
    NotificationCenter::defaultCenter().post(PVWebImageDownloadStopNotification);
    if (delegate_) delegate_->imageDownloader(*this, error);
    imageData_.reset();
}

void PVWebImageDownloader::cancel() {
    if (!connection_) return;
    auto stopped = std::move(connection_);
    stopped->cancel();
    NotificationCenter::defaultCenter().post(PVWebImageDownloadStopNotification);
}

}  // namespace pv
