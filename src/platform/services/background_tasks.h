// Time to finish work after the application goes to the background. A task
// is begun with a handler the system calls when the time granted is up; the
// work ends the task when it is done. A desktop program is not suspended in
// the background, so its tasks run until they end; the platform may still
// end them all (before it sleeps, say), which calls their handlers.
#pragma once

#include <functional>

namespace pv {

class BackgroundTasks {
public:
    using Identifier = long;
    // Any thread; the handler is called on the main thread.
    static Identifier begin(std::function<void()> expirationHandler);
    static void end(Identifier task);
    static std::size_t count();
    // The platform's side: the time is up for every task still open.
    static void expireAll();
};

}  // namespace pv
