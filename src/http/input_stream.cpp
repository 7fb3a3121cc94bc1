#include "http/input_stream.h"

#include <algorithm>
#include <mutex>

#include "http/http_request.h"

namespace pv {

namespace {
// Serialises the accounting of bodies read at once.
std::mutex& readLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::uint64_t gBandwidthUsed = 0;
}  // namespace

std::shared_ptr<PVInputStream> PVInputStream::inputStreamWithFileAtPath(const std::string& path, PVHTTPRequest* request) {
    return std::shared_ptr<PVInputStream>(new PVInputStream(NSInputStream::inputStreamWithFileAtPath(path), request));
}

std::shared_ptr<PVInputStream> PVInputStream::inputStreamWithData(Data data, PVHTTPRequest* request) {
    return std::shared_ptr<PVInputStream>(new PVInputStream(NSInputStream::inputStreamWithData(std::move(data)), request));
}

long PVInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    {
        // The meter counts what was asked for, as the throttle budgets by requests.
        std::lock_guard lock(readLock());
        if (PVHTTPRequest::isBandwidthThrottled()) {
            const unsigned long allowed = PVHTTPRequest::maxUploadReadLength();
            maxLength = allowed == 0 ? 1 : std::min<std::size_t>(maxLength, allowed);
            // May hold the connection back until the next second.
            if (request_) request_->performThrottling();
        }
        PVHTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(maxLength));
        gBandwidthUsed += maxLength;
    }
    return stream_->read(buffer, maxLength);
}

std::uint64_t PVInputStream::bandwidthUsed() {
    std::lock_guard lock(readLock());
    return gBandwidthUsed;
}

}  // namespace pv
