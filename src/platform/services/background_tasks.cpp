/*
 * Keeps a process-wide map from task identifiers to expiration handlers under one mutex. begin
 * adds a task, end removes it, and expireAll empties the map and runs the handlers it took out on
 * the main thread.
 */
#include "platform/services/background_tasks.h"

#include <map>
#include <mutex>
#include <vector>

#include "core/run_loop.h"

namespace pv {

namespace {
struct Tasks {
    std::mutex mutex;
    BackgroundTasks::Identifier next = 0;
    std::map<BackgroundTasks::Identifier, std::function<void()>> open;
};

Tasks& tasks() {
    static auto* t = new Tasks;
    return *t;
}
}  // namespace

BackgroundTasks::Identifier BackgroundTasks::begin(std::function<void()> expirationHandler) {
    auto& t = tasks();
    std::lock_guard lock(t.mutex);
    // Pre-increment from zero makes the first task 1, so 0 is never handed out.
    const Identifier id = ++t.next;
    t.open.emplace(id, std::move(expirationHandler));
    return id;
}

void BackgroundTasks::end(Identifier task) {
    auto& t = tasks();
    std::lock_guard lock(t.mutex);
    t.open.erase(task);
}

std::size_t BackgroundTasks::count() {
    auto& t = tasks();
    std::lock_guard lock(t.mutex);
    return t.open.size();
}

void BackgroundTasks::expireAll() {
    std::vector<std::function<void()>> handlers;
    {
        auto& t = tasks();
        std::lock_guard lock(t.mutex);
        // Handlers are moved out and the lock released before any runs, so a handler may call end
        // or begin without deadlock. Ending an already expired task then finds nothing.
        for (auto& [id, handler] : t.open) handlers.push_back(std::move(handler));
        t.open.clear();
    }
    performOnMainThread(
        [handlers = std::move(handlers)] {
            for (const auto& handler : handlers)
                if (handler) handler();
        },
        RunLoop::isMainThread());
}

}  // namespace pv
