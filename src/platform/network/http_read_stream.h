// One HTTP exchange as a readable stream: it connects (directly, through an
// HTTP proxy or a SOCKS5 proxy, with TLS for https), writes the request and
// its body, parses the response and hands out the body bytes. Its owner
// hears three events on the loop the stream is scheduled on: bytes
// available, an error, and the end.
//
// Streams that attempt persistent connections and share a stream id share
// one connection: a finished exchange parks its connection under its id and
// the next stream opened with the same id takes it over.
//
// Everything but construction runs on the thread of the loop the stream is
// scheduled on.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/core/error.h"
#include "platform/core/input_stream.h"
#include "platform/core/run_loop.h"
#include "platform/network/http_message.h"

namespace pv {

enum StreamEvent : int {
    kStreamEventHasBytesAvailable = 2,
    kStreamEventErrorOccurred = 8,
    kStreamEventEndEncountered = 16,
};

// Error domains and codes the stream reports.
inline constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
inline constexpr const char* kCFNetworkErrorDomain = "kCFErrorDomainCFNetwork";
inline constexpr const char* kOSStatusErrorDomain = "NSOSStatusErrorDomain";
inline constexpr const char* kSocksErrorDomain = "kCFStreamErrorDomainSOCKS";
inline constexpr long kCFHostErrorHostNotFound = 1;
inline constexpr long kCFErrorHTTPParseFailure = 303;
inline constexpr long kCFErrorHTTPConnectionLost = -1005;
inline constexpr long kSSLErrorProtocol = -9800;
inline constexpr long kSSLErrorCertificateChainInvalid = -9807;

struct TlsSettings {
    bool validatesCertificateChain = true;
    // PEM files of a client identity; empty for none.
    std::string clientCertificateFile;
    std::string clientPrivateKeyFile;
    // Extra PEM certificates sent after the identity's.
    std::string extraCertificatesFile;
};

struct StreamProxy {
    enum class Type { Http, Socks };
    Type type = Type::Http;
    std::string host;
    int port = 0;
};

class HttpReadStream : public std::enable_shared_from_this<HttpReadStream> {
public:
    using Client = std::function<void(StreamEvent)>;
    enum class Status { NotOpen, Opening, Open, AtEnd, Closed, Error };

    static std::shared_ptr<HttpReadStream> create(HttpMessage request, std::shared_ptr<NSInputStream> body = nullptr);
    ~HttpReadStream();

    void setTlsSettings(TlsSettings settings) { tls_ = std::move(settings); }
    void setProxy(StreamProxy proxy) { proxy_ = std::move(proxy); }
    // Shares one connection among streams with the same id.
    void setPersistentConnection(bool attempt, long streamId) {
        persistent_ = attempt;
        streamId_ = streamId;
    }
    // The largest response header accepted; larger ones fail the stream.
    void setHeaderLimit(std::uint32_t bytes) { headerLimit_ = bytes; }

    // Events are delivered only while scheduled; an event that comes up while
    // unscheduled waits for the next schedule(). An unscheduled stream also
    // stops reading the answer and sending the body until it is scheduled.
    bool setClient(int events, Client client);
    void schedule(RunLoop& loop);
    void unschedule();
    bool isScheduled() const { return scheduled_; }

    bool open();
    void close();
    Status status() const { return status_; }

    // Body bytes read; 0 when none are ready (or at the end); -1 after an error.
    long read(std::uint8_t* buffer, std::size_t maxLength);
    bool hasBytesAvailable() const;
    // The response's status and header fields once they have arrived.
    const std::optional<HttpMessage>& responseHeader() const { return response_; }
    // Request body bytes written to the connection so far.
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    const std::optional<Error>& error() const { return error_; }
    const HttpMessage& request() const { return request_; }
    // Whether this exchange ran on a connection an earlier stream had used.
    bool reusedConnection() const { return reused_; }

    // Parks or drops every idle connection with this id (used when the owner expires it).
    static void discardParkedConnection(long streamId);
    static std::size_t parkedConnectionCount();

private:
    struct Impl;
    HttpReadStream(HttpMessage request, std::shared_ptr<NSInputStream> body);

    void raise(StreamEvent event);
    void deliver();
    void fail(Error error);
    void connectAndSend();
    void sendRequest();
    void sendBody();
    void readSome();
    void parse();
    void messageDone();

    friend struct Impl;
    HttpMessage request_;
    std::shared_ptr<NSInputStream> body_;
    TlsSettings tls_;
    std::optional<StreamProxy> proxy_;
    bool persistent_ = false;
    long streamId_ = 0;
    std::uint32_t headerLimit_ = 128 * 1024;

    RunLoop* loop_ = nullptr;
    bool scheduled_ = false;
    int clientEvents_ = 0;
    Client client_;
    int raisedEvents_ = 0;  // waiting for delivery
    bool deliveryPosted_ = false;

    Status status_ = Status::NotOpen;
    std::optional<HttpMessage> response_;
    std::optional<Error> error_;
    std::uint64_t bytesWritten_ = 0;
    bool messageDone_ = false;
    bool reused_ = false;
    std::shared_ptr<Impl> impl_;
};

}  // namespace pv
