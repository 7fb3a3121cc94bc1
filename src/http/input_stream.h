// The stream a request body is read from while it is sent: over the body's
// bytes or its file, counting every read against the client's bandwidth meter.
#pragma once

#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "platform/core/value.h"
#include "platform/network/http_read_stream.h"

namespace pv {

class PVHTTPRequest;

class PVInputStream : public BodySource {
public:
    static std::shared_ptr<PVInputStream> inputStreamWithFileAtPath(const std::string& path, PVHTTPRequest* request);
    static std::shared_ptr<PVInputStream> inputStreamWithData(Data data, PVHTTPRequest* request);

    bool open() override;
    long read(std::uint8_t* buffer, std::size_t maxLength) override;
    void close() override;

    PVHTTPRequest* request() const { return request_; }
    void setRequest(PVHTTPRequest* request) { request_ = request; }

    // Bytes asked for by every body read in this process.
    static std::uint64_t bandwidthUsed();

private:
    PVInputStream() = default;
    std::string path_;
    bool fromFile_ = false;
    std::ifstream file_;
    Data data_;
    std::size_t position_ = 0;
    PVHTTPRequest* request_ = nullptr;  // not owned
};

}  // namespace pv
