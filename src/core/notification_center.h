// Named notifications with a sender and a user-info value. Posting calls the
// matching observers on the posting thread, in the order they were added;
// postOnMainThread hands the notification to the main loop.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/value.h"

namespace pv {

struct Notification {
    std::string name;
    // The sender, for identity only (observers may filter on it); may be null.
    const void* object = nullptr;
    // A dictionary, or null when the poster gave none.
    Value userInfo;
};

class NotificationCenter {
public:
    using Observer = std::function<void(const Notification&)>;

    // Removes its observer when destroyed or reset.
    class Token {
    public:
        Token() = default;
        Token(Token&&) noexcept = default;
        Token& operator=(Token&& other) noexcept;
        ~Token() { reset(); }
        void reset();
        explicit operator bool() const { return static_cast<bool>(entry_); }

    private:
        friend class NotificationCenter;
        struct Entry;
        Token(NotificationCenter* center, std::shared_ptr<Entry> entry) : center_(center), entry_(std::move(entry)) {}
        NotificationCenter* center_ = nullptr;
        std::shared_ptr<Entry> entry_;
    };

    NotificationCenter() = default;
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // An empty name observes every notification; a null object any sender.
    [[nodiscard]] Token addObserver(std::string name, const void* object, Observer observer);

    void post(const Notification& notification);
    void post(std::string name, const void* object = nullptr, Value userInfo = {});

    // On the main thread posts at once. Elsewhere queues the post on the main
    // loop and, when waitUntilDone, blocks until the observers have run. A
    // post that reaches the main loop after the center is gone is dropped
    // (centers are destroyed on the main thread).
    void postOnMainThread(Notification notification, bool waitUntilDone);

private:
    void remove(const std::shared_ptr<Token::Entry>& entry);

    std::mutex mutex_;
    std::vector<std::shared_ptr<Token::Entry>> entries_;
    // Queued posts hold this weakly: it goes with the center.
    std::shared_ptr<NotificationCenter*> self_ = std::make_shared<NotificationCenter*>(this);
};

}  // namespace pv
