// A readable stream over bytes in memory or a file, as the platform's input
// streams are: opened, read and closed, with a status, an error, properties
// by key, and a delegate that hears the stream's events on the run loop the
// stream is scheduled on.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/run_loop.h"
#include "core/value.h"

namespace pv {

enum NSStreamStatus {
    NSStreamStatusNotOpen = 0,
    NSStreamStatusOpening = 1,
    NSStreamStatusOpen = 2,
    NSStreamStatusReading = 3,
    NSStreamStatusWriting = 4,
    NSStreamStatusAtEnd = 5,
    NSStreamStatusClosed = 6,
    NSStreamStatusError = 7,
};

enum NSStreamEvent {
    NSStreamEventNone = 0,
    NSStreamEventOpenCompleted = 1,
    NSStreamEventHasBytesAvailable = 2,
    NSStreamEventHasSpaceAvailable = 4,
    NSStreamEventErrorOccurred = 8,
    NSStreamEventEndEncountered = 16,
};

inline constexpr const char* kNSStreamRunLoopDefaultMode = "kCFRunLoopDefaultMode";

class NSInputStream;

class NSStreamDelegate {
public:
    virtual ~NSStreamDelegate() = default;
    virtual void stream(NSInputStream& stream, NSStreamEvent event) = 0;
};

class NSInputStream : public std::enable_shared_from_this<NSInputStream> {
public:
    static std::shared_ptr<NSInputStream> inputStreamWithData(Data data);
    static std::shared_ptr<NSInputStream> inputStreamWithFileAtPath(std::string path);
    virtual ~NSInputStream() = default;

    virtual void open();
    virtual void close();
    // Bytes read; 0 at the end; -1 on an error (then streamError says why).
    virtual long read(std::uint8_t* buffer, std::size_t maxLength);
    virtual bool hasBytesAvailable() const;

    virtual NSStreamStatus streamStatus() const { return status_; }
    virtual std::optional<Error> streamError() const { return error_; }
    virtual Value propertyForKey(const std::string& key) const;
    virtual bool setProperty(const Value& value, const std::string& key);

    // Not owned. Events come only while the stream is scheduled.
    virtual NSStreamDelegate* delegate() const { return delegate_; }
    virtual void setDelegate(NSStreamDelegate* delegate) { delegate_ = delegate; }
    virtual void scheduleInRunLoop(RunLoop& loop, const std::string& mode);
    virtual void removeFromRunLoop(RunLoop& loop, const std::string& mode);

protected:
    NSInputStream() = default;

private:
    void fail(Error error);
    void signal();
    void deliver();

    std::optional<Data> data_;
    std::size_t position_ = 0;
    std::string path_;
    std::unique_ptr<std::ifstream> file_;  // a file's, made when it opens: a stream of bytes needs none
    NSStreamStatus status_ = NSStreamStatusNotOpen;
    std::optional<Error> error_;
    std::map<std::string, Value> properties_;
    NSStreamDelegate* delegate_ = nullptr;
    RunLoop* loop_ = nullptr;
    bool deliveryPosted_ = false;
    bool openReported_ = false;
    bool finalReported_ = false;  // the end or the error was told
};

}  // namespace pv
