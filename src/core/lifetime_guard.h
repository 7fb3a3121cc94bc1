// Tells a callback that runs later (a timer, a reply, a task handed to the
// main loop) whether the object that queued it still exists. The object
// keeps a guard as a member; the callback keeps a watch, which expires when
// the guard goes with its object.
#pragma once

#include <memory>

namespace pv {

class LifetimeGuard {
public:
    // Expired once the guard is destroyed. Also what requests take as the
    // delegate they must not outlive.
    using Watch = std::weak_ptr<const void>;

    LifetimeGuard() = default;
    // A copy or a moved-to object is another object: it gets a guard of its
    // own, and watches of the original keep following the original.
    LifetimeGuard(const LifetimeGuard&) {}
    LifetimeGuard& operator=(const LifetimeGuard&) { return *this; }

    Watch watch() const { return token_; }

private:
    std::shared_ptr<const char> token_ = std::make_shared<const char>(0);
};

}  // namespace pv
