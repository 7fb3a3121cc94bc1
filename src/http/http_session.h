// One connection attempt of a request, from the connection to the end of the
// answer, as small steps chained on the network loop:
//
//   resolve (or the proxy's address) → connect → [CONNECT tunnel | SOCKS5]
//   → TLS → write the head and the first piece of the body → write the rest
//   of the body (as the throttle allows) ‖ read the head → read the body
//   (chunked, sized or until the connection ends) → finish
//
// Every failure takes one path out (fail), which closes the connection and
// tells the listener once. The listener (the request's run) hears the head,
// each piece of the body, the bytes written and the end; it decides what
// the answer means. Time-outs are the run's: it looks at the session's last
// activity and current step on its status tick.
//
// Everything runs on the thread of the loop the session was made for.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/input_stream.h"
#include "core/run_loop.h"
#include "platform/network/connection.h"
#include "platform/network/http_message.h"
#include "platform/network/response_parser.h"

namespace pv {

class HttpSession : public std::enable_shared_from_this<HttpSession> {
public:
    enum class Step { Resolving, Connecting, Tunnelling, Socks, TlsHandshake, Sending, AwaitingHead, ReadingBody, Done };

    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void sessionReceivedHead(HttpSession& session, const HttpMessage& head) = 0;
        virtual void sessionReceivedBody(HttpSession& session, std::string_view bytes) = 0;
        virtual void sessionCompleted(HttpSession& session) = 0;
        virtual void sessionFailed(HttpSession& session, const Error& error) = 0;
        // How many bytes the next read of the connection may take.
        virtual std::size_t sessionReadLength(HttpSession&) { return 16384; }
    };

    struct Target {
        std::string scheme;  // lower case
        std::string host;
        int port = 0;
        std::optional<StreamProxy> proxy;
        TlsSettings tls;
    };

    // The request's head is written from the message (for a persistent
    // connection or one that closes after the answer); the body is read as
    // it is written (may be null). A tunnel through an HTTP proxy is asked
    // for with the CONNECT given (a bare one when none is). Nothing happens
    // until start().
    static std::shared_ptr<HttpSession> create(RunLoop& loop, Target target, const HttpMessage& request, bool persistent,
                                               std::shared_ptr<NSInputStream> body, Listener& listener,
                                               const HttpMessage* tunnelRequest = nullptr);
    ~HttpSession();

    // Takes over the connection (one kept from an earlier exchange to the same
    // place) or opens a new one.
    void start(std::shared_ptr<net::Connection> reused);
    // Stops at once and closes the connection; the listener hears nothing more.
    void close();
    // The throttle holds reading and sending back until released.
    void holdBack(bool hold);
    bool isHeldBack() const { return heldBack_; }

    // After the end: the connection when it may carry another exchange (the
    // answer said so and left nothing unread), else null. Taken once.
    std::shared_ptr<net::Connection> releaseConnection();

    Step step() const { return step_; }
    RunLoop::Clock::time_point lastActivity() const { return lastActivity_; }
    std::uint64_t bytesWritten() const { return bytesWritten_; }
    bool reusedConnection() const { return reused_; }
    // The proxy refused the tunnel: its answer is the session's answer.
    bool tunnelRefused() const { return tunnelRefused_; }

    // The key connections to the same place share.
    static std::string connectionKey(const Target& target);

private:
    HttpSession(RunLoop& loop, Target target, const HttpMessage& request, bool persistent,
                std::shared_ptr<NSInputStream> body, Listener& listener, const HttpMessage* tunnelRequest);
    // Whether the way goes through an HTTP proxy, and whether to a tunnel in it.
    bool throughHttpProxy() const;
    bool tunnels() const;
    // The request line and header fields as sent. A proxy's credentials go
    // only to an HTTP proxy that reads them: with a request for it (a whole
    // URL or a CONNECT), never to a SOCKS proxy or through one to a server,
    // nor into a tunnel.
    std::string requestHead(const HttpMessage& request, bool persistent, bool readByHttpProxy) const;

    // ---- connecting (session_connect.cpp) ----
    void resolve();
    void connect(const boost::asio::ip::tcp::resolver::results_type& addresses);
    void requestTunnel();
    void readTunnelAnswer();
    void socksGreeting();
    void socksConnect();
    void socksBoundAddress(std::size_t rest);
    void startTls();

    // ---- the exchange (session_exchange.cpp) ----
    void writeHead();
    void writeBody();
    void readAnswer();
    void parseAnswer();
    void finish();
    void fail(Error error);

    bool gone() const { return closed_ || step_ == Step::Done; }
    void enter(Step step);
    void noteActivity() { lastActivity_ = loop_.now(); }

    RunLoop& loop_;
    Target target_;
    std::string head_;
    std::shared_ptr<NSInputStream> body_;
    Listener& listener_;

    std::shared_ptr<net::Connection> connection_;
    std::unique_ptr<boost::asio::ip::tcp::resolver> resolver_;
    ResponseParser parser_;
    std::string tunnelHead_;                 // the CONNECT, when the way is a tunnel
    std::string scratch_;                    // a SOCKS message
    std::array<std::uint8_t, 262> socksReply_{};
    // One piece of the request body, reused; left unfilled, as the body's read fills it.
    std::unique_ptr<std::uint8_t[]> bodyChunk_;

    Step step_ = Step::Resolving;
    RunLoop::Clock::time_point lastActivity_;
    std::uint64_t bytesWritten_ = 0;
    bool closed_ = false;
    bool reused_ = false;
    bool tunnelRefused_ = false;
    bool reading_ = false;
    bool answerStarted_ = false;
    bool bodySent_ = false;
    bool heldBack_ = false;
    bool readWaiting_ = false;   // a read was due while held back
    bool writeWaiting_ = false;  // so was a write of the body
    bool keepConnection_ = false;
};

}  // namespace pv
