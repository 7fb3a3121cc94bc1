// HTTP/1.1 response framing: bytes in, then the status and header fields,
// body bytes as they come (chunked, sized or until the connection ends), and
// the end of the message. Interim 1xx answers are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/network/http_message.h"

namespace pv {

class ResponseParser {
public:
    enum class Status { NeedMore, Done, Error };

    // A response to HEAD has no body whatever its header says.
    ResponseParser(bool headRequest, std::uint32_t headerLimit);
    ~ResponseParser();
    ResponseParser(const ResponseParser&) = delete;
    ResponseParser& operator=(const ResponseParser&) = delete;

    // Consumes what it can of the bytes; used tells how many.
    Status put(const char* data, std::size_t size, std::size_t& used);
    // The connection ended: Done when that ends the message, else Error.
    Status putEof();

    // The header, once complete (taken once).
    std::optional<HttpMessage> takeHeader();
    bool headerDone() const;
    // Body bytes parsed since the last call.
    std::string takeBody();
    // The same without handing the buffer over: read them, then clear them
    // (the buffer is kept for the next bytes).
    const std::string& body() const;
    void clearBody();
    bool isDone() const;
    bool keepAlive() const;
    bool startedMessage() const { return started_; }
    const std::string& errorText() const { return error_; }

private:
    struct Impl;
    struct Beast;
    std::unique_ptr<Beast> makeParser() const;
    std::unique_ptr<Impl> impl_;
    bool head_;
    std::uint32_t headerLimit_;
    bool started_ = false;
    bool headerTaken_ = false;
    std::string error_;
};

}  // namespace pv
