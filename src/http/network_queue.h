// A queue of requests with joint progress: one upload and one download
// indicator for all of them, the requests' events passed on to its own
// delegate, and the rest cancelled when one fails.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>

#include "http/http_request.h"
#include "http/operation_queue.h"

namespace pv {

// Declared ahead of the delegate because queueFinished and the queue selectors take a queue.
class PVNetworkQueue;

// A request delegate that can also hear that the whole queue finished. The queue's selectors are
// member pointers into this class, so any of its member functions with a matching signature can be
// chosen.
class PVNetworkQueueDelegate : public PVHTTPRequestDelegate {
public:
    virtual void queueFinished(PVNetworkQueue&) {}
};

using QueueRequestSelector = void (PVNetworkQueueDelegate::*)(PVHTTPRequest&);
using QueueHeadersSelector = void (PVNetworkQueueDelegate::*)(PVHTTPRequest&, const HttpHeaders&);
using QueueRedirectSelector = void (PVNetworkQueueDelegate::*)(PVHTTPRequest&, const Url&);
using QueueSelector = void (PVNetworkQueueDelegate::*)(PVNetworkQueue&);

// An invalid_argument that also carries a short name; addOperation throws it with the name
// AttemptToAddInvalidRequest.
class PVQueueException : public std::invalid_argument {
public:
    PVQueueException(std::string name, const std::string& reason) : std::invalid_argument(reason), name_(std::move(name)) {}
    const std::string& name() const { return name_; }

private:
    std::string name_;
};

// Both schedules requests and listens to their events, so requests report progress and completion
// back to the queue that runs them.
class PVNetworkQueue : public OperationQueue, public PVRequestQueueListener {
public:
    static std::shared_ptr<PVNetworkQueue> queue();
    // Copies settings, delegates and selectors, but no requests or counters.
    std::shared_ptr<PVNetworkQueue> copy() const;
    ~PVNetworkQueue() override;

    // Unsuspends the queue; a new queue and a queue after reset() start nothing until this is
    // called.
    void go();
    // Cancels, clears the delegates and most selectors, and suspends the queue again.
    void reset();
    void addOperation(const std::shared_ptr<Operation>& operation) override;
    // Forces a request to HEAD at priority 10 and queues it without counting it.
    void addHEADOperation(const std::shared_ptr<Operation>& operation);
    void cancelAllOperations() override;

    PVNetworkQueueDelegate* delegate() const;
    void setDelegate(PVNetworkQueueDelegate* delegate);
    PVProgressDelegate* uploadProgressDelegate() const;
    void setUploadProgressDelegate(PVProgressDelegate* d);
    PVProgressDelegate* downloadProgressDelegate() const;
    void setDownloadProgressDelegate(PVProgressDelegate* d);

    // The selectors are public and not guarded by mutex_; each is called on the delegate only when
    // both the selector and the delegate are set.
    QueueRequestSelector requestDidStartSelector = nullptr;
    QueueHeadersSelector requestDidReceiveResponseHeadersSelector = nullptr;
    QueueRedirectSelector requestWillRedirectSelector = nullptr;
    QueueRequestSelector requestDidFinishSelector = nullptr;
    QueueRequestSelector requestDidFailSelector = nullptr;
    QueueSelector queueDidFinishSelector = nullptr;

    std::uint64_t bytesUploadedSoFar() const;
    std::uint64_t totalBytesToUpload() const;
    std::uint64_t bytesDownloadedSoFar() const;
    std::uint64_t totalBytesToDownload() const;
    // Requests added through addOperation minus those that have finished or failed.
    int requestsCount() const;
    // Defaults to true: one failure cancels the rest unless it is the last request.
    bool shouldCancelAllRequestsOnFailure() const;
    void setShouldCancelAllRequestsOnFailure(bool cancel);
    // Read as each request is added, so changing it affects only later additions.
    bool showAccurateProgress() const;
    void setShowAccurateProgress(bool accurate);
    Value userInfo() const;
    void setUserInfo(Value info);

    // The requests' events.
    void requestStarted(PVHTTPRequest& r) override;
    void didReceiveResponseHeaders(PVHTTPRequest& r, const HttpHeaders& h) override;
    void willRedirectToURL(PVHTTPRequest& r, const Url& url) override;
    void requestFinished(PVHTTPRequest& r) override;
    void requestFailed(PVHTTPRequest& r) override;
    void authenticationNeededForRequest(PVHTTPRequest& r) override;
    void proxyAuthenticationNeededForRequest(PVHTTPRequest& r) override;
    bool respondsTo(DelegateMessage message) const override;
    void didReceiveBytes(PVHTTPRequest& r, std::int64_t bytes) override;
    void didSendBytes(PVHTTPRequest& r, std::int64_t bytes) override;
    void incrementDownloadSizeBy(PVHTTPRequest& r, std::int64_t bytes) override;
    void incrementUploadSizeBy(PVHTTPRequest& r, std::int64_t bytes) override;

protected:
    // Protected so that queues are made through queue() and are always owned by a shared_ptr.
    PVNetworkQueue();

private:
    void resetProgressDelegate(PVProgressDelegate* indicator);
    void requestEnded(PVHTTPRequest& r, bool failed);

    // The queue's settings and counters, read and changed by the caller's
    // thread and by the requests' events on the main thread. Held for a read
    // or an update only, never while a delegate or a request is called.
    mutable std::mutex mutex_;
    // The queue never deletes any of these three pointers.
    PVNetworkQueueDelegate* delegate_ = nullptr;
    PVProgressDelegate* uploadProgressDelegate_ = nullptr;
    PVProgressDelegate* downloadProgressDelegate_ = nullptr;
    // The upload and download totals are zeroed by cancelAllOperations and reset.
    std::uint64_t bytesUploadedSoFar_ = 0, totalBytesToUpload_ = 0, bytesDownloadedSoFar_ = 0, totalBytesToDownload_ = 0;
    int requestsCount_ = 0;
    bool shouldCancelAllRequestsOnFailure_ = true;
    bool showAccurateProgress_ = false;
    Value userInfo_;
};

}  // namespace pv
