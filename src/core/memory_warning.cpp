#include "core/memory_warning.h"

#include <mutex>
#include <utility>
#include <vector>

#include "core/notification_center.h"

namespace pv {
namespace {

struct Registry {
    std::mutex mutex;
    std::uint64_t nextId = 1;
    std::vector<std::pair<std::uint64_t, MemoryWarningHandler>> handlers;
};

// Built on first use so that handlers added from static initialisers of
// other libraries find it ready.
Registry& registry() {
    static Registry* r = new Registry;  // never destroyed: handlers may run during exit
    return *r;
}

}  // namespace

std::uint64_t addMemoryWarningHandler(MemoryWarningHandler handler) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    const std::uint64_t id = r.nextId++;
    r.handlers.emplace_back(id, std::move(handler));
    return id;
}

void removeMemoryWarningHandler(std::uint64_t id) {
    Registry& r = registry();
    std::lock_guard lock(r.mutex);
    std::erase_if(r.handlers, [id](const auto& entry) { return entry.first == id; });
}

void postMemoryWarning() {
    std::vector<MemoryWarningHandler> handlers;
    {
        Registry& r = registry();
        std::lock_guard lock(r.mutex);
        for (const auto& entry : r.handlers) handlers.push_back(entry.second);
    }
    for (const auto& handler : handlers) handler();
    NotificationCenter::defaultCenter().post(kDidReceiveMemoryWarningNotification);
}

}  // namespace pv
