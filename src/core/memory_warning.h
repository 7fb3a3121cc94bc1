// The platform's low-memory warning. Linux has no such signal of its own:
// whatever watches memory pressure calls postMemoryWarning(), and caches that
// can be rebuilt register a handler to let go of what they hold.
#pragma once

#include <cstdint>
#include <functional>

namespace pv {

// Also posted on the default notification center with each warning.
inline constexpr const char* kDidReceiveMemoryWarningNotification =
    "UIApplicationDidReceiveMemoryWarningNotification";

using MemoryWarningHandler = std::function<void()>;

// Handlers stay registered until removed by the returned id (never 0).
// Safe from any thread.
std::uint64_t addMemoryWarningHandler(MemoryWarningHandler handler);
void removeMemoryWarningHandler(std::uint64_t id);

// Runs every handler on the calling thread in the order they were added, then
// posts kDidReceiveMemoryWarningNotification on the default center. Handlers
// may add or remove handlers; such changes apply from the next warning on.
void postMemoryWarning();

}  // namespace pv
