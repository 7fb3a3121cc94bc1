/*
 * Ties the token, listener and registry together for one registration at a time: registerDevice
 * drops any earlier one, gets the token, opens the listener at push.sock in the push folder and
 * publishes the token, then reports the token and any kept payload. Each callback runs later
 * through loop_.post and only while its Callbacks object still exists, so unregister or a new
 * registration silences answers already queued.
 */
#include "platform/services/push/remote_notification_service.h"

#include "core/crypto.h"
#include "core/log.h"
#include "core/run_loop.h"
#include "platform/services/push/device_token.h"
#include "platform/services/push/push_payload.h"
#include "platform/services/push/push_registry.h"

namespace pv::push {

namespace {

Data bytesOf(const std::string& hex) {
    Data out;
    // Each pair of hex digits becomes one byte; the 64 digits from deviceToken give 32 bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

}  // namespace

RemoteNotificationService::RemoteNotificationService(RunLoop& loop) : loop_(loop) {}

RemoteNotificationService::~RemoteNotificationService() { unregister(); }

std::filesystem::path RemoteNotificationService::socketPath() { return pushDirectory() / "push.sock"; }

void RemoteNotificationService::registerDevice(Callbacks callbacks) {
    // The earlier listener closes first, freeing the socket path that the new one binds.
    unregister();
    callbacks_ = std::make_shared<Callbacks>(std::move(callbacks));
    std::weak_ptr<Callbacks> weak = callbacks_;
    auto answer = [this, weak](std::function<void(Callbacks&)> call) {
        loop_.post([weak, call = std::move(call)] {
            if (auto c = weak.lock()) call(*c);
        });
    };
    auto fail = [&](const std::string& why) {
        log::writef(log::Level::Warning, "remote notifications: %s", why.c_str());
        const Error error = Error::make(kRemoteNotificationErrorDomain, 1, why);
        answer([error](Callbacks& c) {
            if (c.failed) c.failed(error);
        });
    };

    std::string why;
    auto token = deviceToken(&why);
    // Even early failures are reported through answer, later on the loop, never from inside
    // registerDevice.
    if (!token) return fail(why);
    listener_ = std::make_unique<PushListener>(loop_, socketPath(), [weak](const Value& payload) {
        if (auto c = weak.lock(); c && c->received) c->received(payload);
    });
    if (!listener_->open(&why)) {
        listener_.reset();
        return fail(why);
    }
    if (!publish(*token, listener_->socket(), &why)) {
        listener_.reset();
        return fail(why);
    }
    token_ = token;
    log::writef(log::Level::Info, "remote notifications: receiving at %s", listener_->socket().c_str());
    const Data bytes = bytesOf(*token);
    answer([bytes](Callbacks& c) {
        if (c.registered) c.registered(bytes);
    });
    // What came while the program was not running arrives now, after the token.
    if (const auto kept = takeKept(*token)) {
        if (auto payload = parsePayload(*kept, &why)) {
            answer([payload = std::move(*payload)](Callbacks& c) {
                if (c.received) c.received(payload);
            });
        } else {
            log::writef(log::Level::Warning, "remote notifications: a kept notification refused: %s", why.c_str());
        }
    }
}

void RemoteNotificationService::unregister() {
    // Withdraws only after a registration that got as far as publishing, when both listener and
    // token are set.
    if (listener_ && token_) withdraw(*token_, listener_->socket());
    listener_.reset();
    token_.reset();
    callbacks_.reset();
}

}  // namespace pv::push
