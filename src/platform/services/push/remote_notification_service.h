// Remote notifications as a desktop offers them: registering makes (or
// reads) the device token, opens the notification socket under the home
// and publishes the token in the user's push registry; payloads that
// arrive there are handed over on the run loop. Answers come later on the
// loop, as a phone's do: the token, or an error when any step fails.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/value.h"
#include "platform/services/push/push_listener.h"

namespace pv {
class RunLoop;
}

namespace pv::push {

inline constexpr const char* kRemoteNotificationErrorDomain = "PVRemoteNotificationErrorDomain";

class RemoteNotificationService {
public:
    struct Callbacks {
        std::function<void(const Data& token)> registered;
        std::function<void(const Error&)> failed;
        std::function<void(const Value& payload)> received;
    };

    explicit RemoteNotificationService(RunLoop& loop);
    ~RemoteNotificationService();
    RemoteNotificationService(const RemoteNotificationService&) = delete;
    RemoteNotificationService& operator=(const RemoteNotificationService&) = delete;

    // Registers (again): the answer arrives through the callbacks on the loop.
    void registerDevice(Callbacks callbacks);
    // Stops receiving and withdraws the token.
    void unregister();

    // The token, once registered.
    const std::optional<std::string>& token() const { return token_; }
    // Library/Push/push.sock under the home.
    static std::filesystem::path socketPath();

private:
    RunLoop& loop_;
    std::unique_ptr<PushListener> listener_;
    std::optional<std::string> token_;
    std::shared_ptr<Callbacks> callbacks_;
};

}  // namespace pv::push
