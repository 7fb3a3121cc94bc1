#include "http/input_stream.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "http/http_request.h"

namespace pv {

namespace {
std::mutex& readLock() {
    static auto* m = new std::mutex;
    return *m;
}
std::uint64_t gBandwidthUsed = 0;
}  // namespace

std::shared_ptr<PVInputStream> PVInputStream::inputStreamWithFileAtPath(const std::string& path, PVHTTPRequest* request) {
    std::shared_ptr<PVInputStream> s(new PVInputStream);
    s->path_ = path;
    s->fromFile_ = true;
    s->request_ = request;
    return s;
}

std::shared_ptr<PVInputStream> PVInputStream::inputStreamWithData(Data data, PVHTTPRequest* request) {
    std::shared_ptr<PVInputStream> s(new PVInputStream);
    s->data_ = std::move(data);
    s->request_ = request;
    return s;
}

bool PVInputStream::open() {
    position_ = 0;
    if (!fromFile_) return true;
    file_.open(path_, std::ios::binary);
    return static_cast<bool>(file_);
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
    if (fromFile_) {
        if (!file_.is_open()) return -1;
        file_.read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(maxLength));
        if (file_.bad()) return -1;
        return static_cast<long>(file_.gcount());
    }
    const std::size_t n = std::min(maxLength, data_.size() - position_);
    if (n) std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return static_cast<long>(n);
}

void PVInputStream::close() {
    if (file_.is_open()) file_.close();
}

std::uint64_t PVInputStream::bandwidthUsed() {
    std::lock_guard lock(readLock());
    return gBandwidthUsed;
}

}  // namespace pv
