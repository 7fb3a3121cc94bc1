/*
 * Checks that a LifetimeGuard::Watch expires when the guard it was taken from is destroyed, and
 * not when a copy or an assigned-from guard goes away. Holding each guard in a std::optional lets
 * reset end its life at a chosen point.
 */
#include "core/lifetime_guard.h"

#include <gtest/gtest.h>

#include <optional>

namespace pv {
namespace {

TEST(LifetimeGuard, AWatchExpiresWithItsOwnObjectOnly) {
    std::optional<LifetimeGuard> original(std::in_place);
    const LifetimeGuard::Watch watchOfOriginal = original->watch();
    std::optional<LifetimeGuard> copy(*original);
    const LifetimeGuard::Watch watchOfCopy = copy->watch();
    *copy = *original;  // assignment keeps the copy's own guard

    // The original dies first, so only its own watch may expire.
    original.reset();
    EXPECT_TRUE(watchOfOriginal.expired());
    EXPECT_FALSE(watchOfCopy.expired()) << "a copy is another object";
    copy.reset();
    EXPECT_TRUE(watchOfCopy.expired());
}

}  // namespace
}  // namespace pv
