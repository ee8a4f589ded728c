#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>

#include "core/guarded_mutex.hpp"

namespace tarnwick {
namespace {

// A poisoned lock must stay poisoned however the guard travels: a guard returned from a helper
// or stored in an optional is moved, and a move that forgot the flag would make poisoned state
// look trustworthy again.
TEST(GuardedMutex, AMovedGuardKeepsWhatItSawAtEntry) {
    GuardedMutex<int> clean;
    auto first = clean.lock();
    auto moved_clean = std::move(first);
    EXPECT_TRUE(moved_clean.ok());
    moved_clean.unlock();

    GuardedMutex<int> poisoned;
    poisoned.poison_for_testing();
    auto held = poisoned.lock();
    ASSERT_TRUE(held.poisoned());
    auto moved = std::move(held);
    EXPECT_TRUE(moved.poisoned());
    EXPECT_FALSE(moved.ok());
}

TEST(GuardedMutex, AnExceptionLeavingALockedSectionPoisonsIt) {
    GuardedMutex<int> value(std::in_place, 7);
    EXPECT_FALSE(value.is_poisoned());
    try {
        auto held = value.lock();
        *held = 8;
        throw std::runtime_error("half-updated");
    } catch (const std::runtime_error&) {}
    EXPECT_TRUE(value.is_poisoned());
    auto again = value.lock();
    EXPECT_TRUE(again.poisoned());
    EXPECT_EQ(*again, 8) << "the value stays reachable for a caller that must look";
}

}  // namespace
}  // namespace tarnwick
