/*
 * Serves bytes either from a held copy or from a file opened on open(), and moves through the
 * statuses NotOpen, Open, AtEnd, Closed and Error. Each change that a delegate might care about
 * calls signal(), which posts at most one pending delivery to the scheduled run loop. deliver()
 * then reads the current status to pick the event, so several changes between deliveries become
 * one event.
 */
#include "core/input_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pv {

namespace {
constexpr const char* kPosixDomain = "NSPOSIXErrorDomain";
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithData(Data data) {
    std::shared_ptr<NSInputStream> s(new NSInputStream);
    s->data_ = std::move(data);
    return s;
}

std::shared_ptr<NSInputStream> NSInputStream::inputStreamWithFileAtPath(std::string path) {
    std::shared_ptr<NSInputStream> s(new NSInputStream);
    s->path_ = std::move(path);
    return s;
}

void NSInputStream::open() {
    // Opens only from NotOpen: a closed stream is never reopened, and a second open does nothing.
    if (status_ != NSStreamStatusNotOpen) return;
    if (!data_) {
        file_ = std::make_unique<std::ifstream>(path_, std::ios::binary);
        if (!*file_) {
            // A failed ifstream need not set errno, so a zero errno is reported as ENOENT.
            const int code = errno ? errno : ENOENT;
            return fail(Error::make(kPosixDomain, code, "The file \"" + path_ + "\" could not be opened: " +
                                                            std::strerror(code)));
        }
    }
    // A stream over data needs nothing opened and is Open at once.
    status_ = NSStreamStatusOpen;
    signal();
}

void NSInputStream::close() {
    if (status_ == NSStreamStatusClosed) return;
    if (file_ && file_->is_open()) file_->close();
    status_ = NSStreamStatusClosed;
}

long NSInputStream::read(std::uint8_t* buffer, std::size_t maxLength) {
    if (status_ == NSStreamStatusError) return -1;
    // Reading after the end gives 0; reading before open or after close gives -1 and sets no
    // error.
    if (status_ != NSStreamStatusOpen) return status_ == NSStreamStatusAtEnd ? 0 : -1;
    std::size_t n = 0;
    if (data_) {
        // Takes the smaller of the request and what is left: with 10 bytes, position 8 and
        // maxLength 4, n is 2, position becomes 10 and the status AtEnd. Empty data reaches AtEnd
        // on its first read.
        n = std::min(maxLength, data_->size() - position_);
        if (n) std::memcpy(buffer, data_->data() + position_, n);
        position_ += n;
        if (position_ == data_->size()) status_ = NSStreamStatusAtEnd;
    } else {
        file_->read(reinterpret_cast<char*>(buffer), static_cast<std::streamsize>(maxLength));
        if (file_->bad()) {
            fail(Error::make(kPosixDomain, EIO, "The file \"" + path_ + "\" could not be read"));
            return -1;
        }
        n = static_cast<std::size_t>(file_->gcount());
        // A short read sets eof, so the bytes counted by gcount are still returned along with
        // AtEnd.
        if (file_->eof()) status_ = NSStreamStatusAtEnd;
    }
    signal();
    return static_cast<long>(n);
}

bool NSInputStream::hasBytesAvailable() const {
    if (status_ != NSStreamStatusOpen) return false;
    // A file's remaining size is not known here, so an open file stream always claims bytes.
    return data_ ? position_ < data_->size() : true;
}

Value NSInputStream::propertyForKey(const std::string& key) const {
    auto it = properties_.find(key);
    return it == properties_.end() ? Value() : it->second;
}

bool NSInputStream::setProperty(const Value& value, const std::string& key) {
    properties_[key] = value;
    return true;
}

void NSInputStream::scheduleInRunLoop(RunLoop& loop, const std::string&) {
    loop_ = &loop;
    // Events that came before the stream was scheduled are delivered now.
    signal();
}

void NSInputStream::removeFromRunLoop(RunLoop& loop, const std::string&) {
    if (loop_ == &loop) loop_ = nullptr;
}

void NSInputStream::fail(Error error) {
    error_ = std::move(error);
    status_ = NSStreamStatusError;
    signal();
}

// One delivery at a time; the stream's state says which event it is.
void NSInputStream::signal() {
    if (!loop_ || !delegate_ || deliveryPosted_ || status_ == NSStreamStatusNotOpen) return;
    deliveryPosted_ = true;
    // The weak pointer keeps the queued task from holding the stream alive; once the stream is
    // gone, the task does nothing.
    std::weak_ptr<NSInputStream> weak = weak_from_this();
    loop_->post([weak] {
        if (auto self = weak.lock()) self->deliver();
    });
}

void NSInputStream::deliver() {
    // Cleared first, so reads the delegate makes during the callback can post the next delivery.
    deliveryPosted_ = false;
    if (!loop_ || !delegate_) return;
    // Keeps the stream alive if the delegate drops the last reference during its callback.
    auto keep = shared_from_this();
    NSStreamEvent event = NSStreamEventNone;
    if (status_ == NSStreamStatusError) {
        if (finalReported_) return;
        finalReported_ = true;
        event = NSStreamEventErrorOccurred;
    } else if (!openReported_ && (status_ == NSStreamStatusOpen || status_ == NSStreamStatusAtEnd)) {
        openReported_ = true;
        event = NSStreamEventOpenCompleted;
    } else if (status_ == NSStreamStatusOpen && hasBytesAvailable()) {
        event = NSStreamEventHasBytesAvailable;
    } else if (status_ == NSStreamStatusAtEnd && !finalReported_) {
        finalReported_ = true;
        event = NSStreamEventEndEncountered;
    }
    if (event == NSStreamEventNone) return;
    delegate_->stream(*this, event);
    // The end and errors are told once; an opening is followed by what comes next.
    if (event == NSStreamEventOpenCompleted) signal();
}

}  // namespace pv
