// The program's end of remote notifications on a desktop: a Unix-domain
// socket that only the user can reach (a private folder, the socket itself
// 0600), served on a run loop. A sender writes one payload and closes its
// side; the listener answers "OK" or "ERR <reason>" and hands each valid
// payload to its receiver on the loop. Malformed payloads are refused with
// a log line.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "core/value.h"

namespace pv {
class RunLoop;
}

namespace pv::push {

class PushListener {
public:
    using Receiver = std::function<void(const Value& payload)>;

    PushListener(RunLoop& loop, std::filesystem::path socket, Receiver receiver);
    ~PushListener();
    PushListener(const PushListener&) = delete;
    PushListener& operator=(const PushListener&) = delete;

    // Binds and listens; false with the reason when the path is too long,
    // another program listens there already, or the socket cannot be made.
    bool open(std::string* why = nullptr);
    void close();
    const std::filesystem::path& socket() const { return socket_; }

private:
    struct State;
    void accept();
    static void acceptNext(const std::shared_ptr<State>& state, RunLoop* loop);

    RunLoop& loop_;
    std::filesystem::path socket_;
    std::shared_ptr<State> state_;
};

}  // namespace pv::push
