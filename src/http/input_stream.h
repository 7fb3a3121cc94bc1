// The stream a request body is read from while it is sent: a wrapper around
// an input stream over the body's bytes or its file. Every read is counted
// against the client's bandwidth meter and, while throttling is in force,
// shortened (to one byte when this second's allowance is used up); everything
// else (opening, closing, status, error, properties, delegate, scheduling) is
// the wrapped stream's.
#pragma once

#include <memory>
#include <string>

#include "core/input_stream.h"

namespace pv {

class PVHTTPRequest;

class PVInputStream : public NSInputStream {
public:
    static std::shared_ptr<PVInputStream> inputStreamWithFileAtPath(const std::string& path, PVHTTPRequest* request);
    static std::shared_ptr<PVInputStream> inputStreamWithData(Data data, PVHTTPRequest* request);

    long read(std::uint8_t* buffer, std::size_t maxLength) override;

    void open() override { stream_->open(); }
    void close() override { stream_->close(); }
    bool hasBytesAvailable() const override { return stream_->hasBytesAvailable(); }
    NSStreamStatus streamStatus() const override { return stream_->streamStatus(); }
    std::optional<Error> streamError() const override { return stream_->streamError(); }
    Value propertyForKey(const std::string& key) const override { return stream_->propertyForKey(key); }
    bool setProperty(const Value& value, const std::string& key) override { return stream_->setProperty(value, key); }
    NSStreamDelegate* delegate() const override { return stream_->delegate(); }
    void setDelegate(NSStreamDelegate* delegate) override { stream_->setDelegate(delegate); }
    void scheduleInRunLoop(RunLoop& loop, const std::string& mode) override { stream_->scheduleInRunLoop(loop, mode); }
    void removeFromRunLoop(RunLoop& loop, const std::string& mode) override { stream_->removeFromRunLoop(loop, mode); }

    const std::shared_ptr<NSInputStream>& stream() const { return stream_; }
    void setStream(std::shared_ptr<NSInputStream> stream) { stream_ = std::move(stream); }
    PVHTTPRequest* request() const { return request_; }
    void setRequest(PVHTTPRequest* request) { request_ = request; }

    // Bytes asked for by every body read in this process.
    static std::uint64_t bandwidthUsed();

private:
    PVInputStream(std::shared_ptr<NSInputStream> stream, PVHTTPRequest* request)
        : stream_(std::move(stream)), request_(request) {}

    std::shared_ptr<NSInputStream> stream_;
    PVHTTPRequest* request_ = nullptr;  // not owned
};

}  // namespace pv
