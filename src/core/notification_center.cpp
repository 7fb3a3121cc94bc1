/*
 * Observers are kept as shared entries in the order they were added. A Token owns one entry; on
 * reset it first marks the entry dead under the entry's own mutex, then takes it out of the
 * center's list. post copies the matching entries while holding the center's mutex and calls them
 * with no lock held, so an observer may add, reset or post without deadlock. postOnMainThread
 * reaches the center through a weak pointer to self_, which dies with the center.
 */
#include "core/notification_center.h"

#include <algorithm>

#include "core/run_loop.h"

namespace pv {

struct NotificationCenter::Token::Entry {
    std::string name;
    const void* object;
    Observer observer;
    std::mutex mutex;
    bool alive = true;
};

NotificationCenter::Token& NotificationCenter::Token::operator=(Token&& other) noexcept {
    if (this != &other) {
        // The observer this token held goes before it takes the other's; the moved-from token is
        // left with no entry, so its own reset does nothing.
        reset();
        center_ = other.center_;
        entry_ = std::move(other.entry_);
    }
    return *this;
}

void NotificationCenter::Token::reset() {
    if (!entry_) return;
    {
        std::lock_guard lock(entry_->mutex);
        // Cleared before removal, so a post that already copied this entry skips it.
        entry_->alive = false;
    }
    center_->remove(entry_);
    entry_.reset();
}

NotificationCenter& NotificationCenter::defaultCenter() {
    static NotificationCenter center;
    return center;
}

NotificationCenter::Token NotificationCenter::addObserver(std::string name, const void* object, Observer observer) {
    auto entry = std::make_shared<Token::Entry>();
    entry->name = std::move(name);
    entry->object = object;
    entry->observer = std::move(observer);
    std::lock_guard lock(mutex_);
    entries_.push_back(entry);
    return Token(this, entry);
}

void NotificationCenter::remove(const std::shared_ptr<Token::Entry>& entry) {
    std::lock_guard lock(mutex_);
    entries_.erase(std::remove(entries_.begin(), entries_.end(), entry), entries_.end());
}

void NotificationCenter::post(const Notification& notification) {
    std::vector<std::shared_ptr<Token::Entry>> matching;
    {
        std::lock_guard lock(mutex_);
        for (const auto& e : entries_)
            if ((e->name.empty() || e->name == notification.name) && (!e->object || e->object == notification.object))
                matching.push_back(e);
    }
    for (const auto& e : matching) {
        // An observer removed by an earlier one in this post is not called.
        {
            std::lock_guard lock(e->mutex);
            if (!e->alive) continue;
        }
        e->observer(notification);
    }
}

void NotificationCenter::post(std::string name, const void* object, Value userInfo) {
    post(Notification{std::move(name), object, std::move(userInfo)});
}

void NotificationCenter::postOnMainThread(Notification notification, bool waitUntilDone) {
    if (RunLoop::isMainThread()) {
        post(notification);
        return;
    }
    performOnMainThread(
        [center = std::weak_ptr<NotificationCenter*>(self_), n = std::move(notification)] {
            if (auto alive = center.lock()) (*alive)->post(n);
        },
        waitUntilDone);
}

}  // namespace pv
