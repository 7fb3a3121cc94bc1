/*
 * Serves a Unix-domain socket on the run loop's io_context: open clears a socket file nobody
 * answers on, binds under a restrictive umask and starts an accept chain. Each connection becomes
 * a Session kept alive only by the shared pointers its pending handlers capture; it reads until
 * the sender half-closes, parses, writes one answer line and closes, or a one-shot timer closes it
 * after kSessionTimeout. The accept chain and sessions reach the shared State only through weak
 * pointers, so once it is gone nothing more is accepted or delivered.
 */
#include "platform/services/push/push_listener.h"

#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <array>

#include "core/log.h"
#include "core/run_loop.h"
#include "platform/services/push/push_payload.h"

namespace pv::push {

namespace {

using boost::asio::local::stream_protocol;

// A sender that neither finishes nor goes away is cut off.
constexpr auto kSessionTimeout = std::chrono::seconds(10);

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(stream_protocol::socket socket, std::function<void(const Value&)> deliver)
        : socket_(std::move(socket)), deliver_(std::move(deliver)) {}

    void start(RunLoop& loop) {
        std::weak_ptr<Session> weak = shared_from_this();
        // Only a weak pointer, so the timer does not keep a finished session alive; if it fires
        // first, closing the socket ends the pending read or write and releases the session.
        timer_ = Timer::scheduled(loop, kSessionTimeout, false, [weak](Timer&) {
            if (auto self = weak.lock()) self->close();
        });
        read();
    }

private:
    void read() {
        auto self = shared_from_this();
        socket_.async_read_some(boost::asio::buffer(chunk_), [self](const boost::system::error_code& ec, std::size_t n) {
            self->payload_.append(self->chunk_.data(), n);
            // Checked on every chunk, so a sender is refused as soon as it passes kMaxPayloadSize,
            // without waiting for its end.
            if (self->payload_.size() > kMaxPayloadSize) return self->finish("ERR payload larger than 4096 bytes");
            if (ec == boost::asio::error::eof) return self->handle();
            if (ec) return self->close();
            self->read();
        });
    }

    void handle() {
        std::string why;
        const auto payload = parsePayload(payload_, &why);
        if (!payload) return finish("ERR " + why);
        // The answer's write starts before the receiver runs, so the sender's OK does not wait on
        // the receiver.
        finish("OK");
        if (deliver_) deliver_(*payload);
    }

    void finish(const std::string& answer) {
        // Every refusal starts with "ERR ", so skipping four characters logs only the reason.
        if (answer != "OK") log::writef(log::Level::Warning, "remote notification refused: %s", answer.c_str() + 4);
        // A member because async_write needs the buffer to outlive this call.
        reply_ = answer + "\n";
        auto self = shared_from_this();
        boost::asio::async_write(socket_, boost::asio::buffer(reply_),
                                 [self](const boost::system::error_code&, std::size_t) { self->close(); });
    }

    void close() {
        if (timer_) timer_->invalidate();
        boost::system::error_code ignored;
        socket_.close(ignored);
    }

    stream_protocol::socket socket_;
    std::function<void(const Value&)> deliver_;
    std::array<char, 1024> chunk_{};
    std::string payload_;
    std::string reply_;
    std::shared_ptr<Timer> timer_;
};

// Whether a program answers on the socket path.
bool someoneListens(const std::filesystem::path& path) {
    // A throwaway io_context suffices for a synchronous connect; success means a live program owns
    // the path.
    boost::asio::io_context io;
    stream_protocol::socket probe(io);
    boost::system::error_code ec;
    probe.connect(stream_protocol::endpoint(path.string()), ec);
    return !ec;
}

}  // namespace

struct PushListener::State {
    explicit State(boost::asio::io_context& io) : acceptor(io) {}
    stream_protocol::acceptor acceptor;
    Receiver receiver;
};

PushListener::PushListener(RunLoop& loop, std::filesystem::path socket, Receiver receiver)
    : loop_(loop), socket_(std::move(socket)), state_(std::make_shared<State>(loop.context())) {
    state_->receiver = std::move(receiver);
}

PushListener::~PushListener() { close(); }

bool PushListener::open(std::string* why) {
    auto fail = [&](std::string reason) {
        if (why) *why = std::move(reason);
        return false;
    };
    if (socket_.string().size() >= sizeof(sockaddr_un::sun_path))
        return fail("the socket path " + socket_.string() + " is too long for a Unix-domain socket");
    std::error_code fsError;
    // symlink_status examines a link at the path itself rather than its target, so a link is
    // refused as not a socket.
    if (std::filesystem::exists(std::filesystem::symlink_status(socket_, fsError))) {
        if (!std::filesystem::is_socket(std::filesystem::symlink_status(socket_, fsError)))
            return fail(socket_.string() + " exists and is not a socket");
        if (someoneListens(socket_)) return fail("another program already receives notifications at " + socket_.string());
        std::filesystem::remove(socket_, fsError);  // left behind by a program that ended
    }
    boost::system::error_code ec;
    auto& acceptor = state_->acceptor;
    acceptor.open(stream_protocol(), ec);
    // Created closed to everyone but the user from the first moment.
    const mode_t previous = ::umask(0177);
    if (!ec) acceptor.bind(stream_protocol::endpoint(socket_.string()), ec);
    ::umask(previous);
    if (!ec) acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        boost::system::error_code ignored;
        acceptor.close(ignored);
        return fail("cannot listen at " + socket_.string() + ": " + ec.message());
    }
    ::chmod(socket_.c_str(), 0600);
    accept();
    return true;
}

void PushListener::close() {
    // Only a listener whose acceptor opened removes the path, so one that failed because another
    // program listens never deletes that program's socket.
    if (!state_->acceptor.is_open()) return;
    boost::system::error_code ignored;
    state_->acceptor.close(ignored);
    std::error_code fsError;
    std::filesystem::remove(socket_, fsError);
}

void PushListener::accept() { acceptNext(state_, &loop_); }

// Static and given the State rather than this, so a pending accept never touches the PushListener
// object.
void PushListener::acceptNext(const std::shared_ptr<State>& state, RunLoop* loop) {
    std::weak_ptr<State> weak = state;
    state->acceptor.async_accept([weak, loop](const boost::system::error_code& ec, stream_protocol::socket socket) {
        auto state = weak.lock();
        // After close, or once the State is destroyed, the chain ends here instead of re-arming.
        if (!state || !state->acceptor.is_open()) return;
        if (!ec) {
            std::make_shared<Session>(std::move(socket), [weak](const Value& payload) {
                if (auto s = weak.lock(); s && s->receiver) s->receiver(payload);
            })->start(*loop);
        }
        // Re-armed after accept errors too, so one failed accept does not stop the listener.
        acceptNext(state, loop);
    });
}

}  // namespace pv::push
