/*
 * Checks that platform::SingleInstance admits one holder per name. A second object with the same
 * name fails TryAcquire and a bounded AcquireWaiting while the first holds it, and succeeds once
 * the first releases or is destroyed. A different name is unaffected. Names combine the process id
 * and the test name, so concurrent runs and separate cases don't share a lock.
 */
#include "platform/SingleInstance.h"

#include <gtest/gtest.h>

#include <thread>
#include <unistd.h>

namespace {

std::string UniqueName() {
    return "NetloomTest" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name();
}

TEST(SingleInstance, OneHolderAtATime) {
    const std::string name = UniqueName();
    platform::SingleInstance first(name);
    platform::SingleInstance second(name);
    platform::SingleInstance other(name + "x");
    ASSERT_TRUE(first.TryAcquire());
    EXPECT_FALSE(second.TryAcquire());
    EXPECT_TRUE(other.TryAcquire());
    // The first object still holds the lock for the whole wait, so this must fail whatever the two
    // arguments allow.
    EXPECT_FALSE(second.AcquireWaiting(2, std::chrono::milliseconds(10)));
    first.Release();
    EXPECT_TRUE(second.TryAcquire());
}

TEST(SingleInstance, WaitingSucceedsWhenTheHolderLeavesInTime) {
    const std::string name = UniqueName();
    auto first = std::make_unique<platform::SingleInstance>(name);
    ASSERT_TRUE(first->TryAcquire());
    std::thread leaver([&first] {
        // The 120 ms delay is meant to fall inside the wait that AcquireWaiting(5, 50 ms) allows,
        // so the second object gets the lock while still waiting.
        std::this_thread::sleep_for(std::chrono::milliseconds(120));
        first.reset(); // the destructor releases
    });
    platform::SingleInstance second(name);
    EXPECT_TRUE(second.AcquireWaiting(5, std::chrono::milliseconds(50)));
    // The thread captured first by reference, so it is joined before first goes out of scope.
    leaver.join();
}

} // namespace
