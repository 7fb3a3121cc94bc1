// Upload and download progress for the request's queue, progress delegates
// and blocks. Nothing is counted out loud when nobody listens; the counts the
// request keeps are kept all the same.
#include "http/request_events.h"
#include "http/request_run.h"

namespace pv {

void RequestRun::updateProgressIndicators() {
    if (options_.mainRequest && options_.requestMethod == "HEAD") return;
    if (!listeners_.progress) {
        // Keep the counts a later listener would start from.
        if (result_.complete && !options_.showAccurateProgress) result_.updatedProgress = true;
        result_.lastBytesRead = result_.totalBytesRead + result_.partialDownloadSize;
        return;
    }
    if (!options_.showAccurateProgress && !(result_.complete && !result_.updatedProgress)) return;
    updateUploadProgress();
    updateDownloadProgress();
}

void RequestRun::updateUploadProgress() {
    if (cancelled_ || result_.totalBytesSent == 0) return;
    // The first count that is not the whole body is what the first write took.
    if (result_.uploadBufferSize == 0 && result_.totalBytesSent != result_.postLength) {
        result_.uploadBufferSize = result_.totalBytesSent;
        incrementUploadSizeBy(-static_cast<std::int64_t>(result_.uploadBufferSize));
    }
    std::int64_t amount = 1;
    if (options_.showAccurateProgress) {
        if (result_.lastBytesSent == 0 && result_.totalBytesSent != result_.postLength) return;
        amount = static_cast<std::int64_t>(result_.totalBytesSent) - static_cast<std::int64_t>(result_.lastBytesSent);
    } else {
        result_.updatedProgress = true;
    }
    if (amount == 0) return;
    const std::uint64_t sent = result_.totalBytesSent - result_.uploadBufferSize;
    const std::uint64_t total = result_.postLength - std::min(result_.postLength, result_.uploadBufferSize);
    const std::uint64_t postLength = result_.postLength;
    tell([amount, sent, total, postLength](PVHTTPRequest& r) { RequestEvents::sentBytes(r, amount, sent, total, postLength); });
}

void RequestRun::updateDownloadProgress() {
    if (!result_.responseHeaders || result_.needsRedirect || (result_.contentLength == 0 && !result_.complete)) return;
    const std::uint64_t soFar = result_.totalBytesRead + result_.partialDownloadSize;
    std::int64_t amount = 1;
    if (options_.showAccurateProgress && result_.contentLength > 0) {
        amount = static_cast<std::int64_t>(soFar) - static_cast<std::int64_t>(result_.lastBytesRead);
        if (amount == 0) return;
    } else {
        result_.updatedProgress = true;
    }
    const std::uint64_t total = result_.contentLength + result_.partialDownloadSize;
    result_.lastBytesRead = soFar;
    tell([amount, soFar, total](PVHTTPRequest& r) { RequestEvents::receivedBytes(r, amount, soFar, total); });
}

void RequestRun::incrementUploadSizeBy(std::int64_t amount) {
    if (!listeners_.progress) return;
    tell([amount](PVHTTPRequest& r) { RequestEvents::uploadSizeIncremented(r, amount); });
}

void RequestRun::incrementDownloadSizeBy(std::int64_t amount) {
    if (!listeners_.progress) return;
    tell([amount](PVHTTPRequest& r) { RequestEvents::downloadSizeIncremented(r, amount); });
}

// An attempt retried after bytes were sent takes them back.
void RequestRun::removeUploadProgressSoFar() {
    if (!listeners_.progress) return;
    const std::int64_t amount = -static_cast<std::int64_t>(result_.totalBytesSent);
    const std::uint64_t postLength = result_.postLength;
    tell([amount, postLength](PVHTTPRequest& r) { RequestEvents::uploadProgressTakenBack(r, amount, postLength); });
}

}  // namespace pv
