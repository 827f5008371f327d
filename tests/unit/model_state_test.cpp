/*
 * Tests for the State wrapper: lock() returns a Guard that gives field access through -> and the
 * stored clock through clock(), and held_by_this_thread reports, per thread, whether that thread
 * holds the lock. Other tests cover snapshot copies, the system clock's time, and that its local
 * date follows a TZ change made while the program runs.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>

#include "src/state.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

TEST(StateLock, HeldOnlyByTheGuardingThreadWhileTheGuardLives) {
    FakeClock clock;
    State state(WellnessState{}, clock);
    EXPECT_FALSE(State::held_by_this_thread());
    {
        auto g = state.lock();
        g->sessions_done = 3;
        EXPECT_TRUE(State::held_by_this_thread());
        bool seen_elsewhere = true;
        // Checked from a fresh thread, which must see false while this thread holds the guard, so
        // the flag is kept per thread.
        std::thread([&] { seen_elsewhere = State::held_by_this_thread(); }).join();
        EXPECT_FALSE(seen_elsewhere);
    }
    EXPECT_FALSE(State::held_by_this_thread());
    // The write made through the guard persists after the guard is released.
    EXPECT_EQ(state.lock()->sessions_done, 3u);
}

TEST(StateLock, EarlyUnlockReleasesOnce) {
    FakeClock clock;
    State state(WellnessState{}, clock);
    {
        State::Guard g(state);
        // Released before the guard's scope ends; the destructor must then not release it again.
        g.unlock();
        EXPECT_FALSE(State::held_by_this_thread());
        g.unlock();  // a second release must not touch the mutex again
        // The lock is free again: another thread can take it.
        std::thread([&] { State::Guard other(state); }).join();
    }
    EXPECT_FALSE(State::held_by_this_thread());
}

TEST(StateLock, SnapshotIsAnIndependentCopy) {
    FakeClock clock;
    State state(WellnessState{}, clock);
    WellnessState copy;
    {
        auto g = state.lock();
        g->exercise = "before";
        copy = snapshot(*g);
        g->exercise = "after";
    }
    EXPECT_EQ(copy.exercise, "before");
    EXPECT_EQ(state.lock()->exercise, "after");
}

TEST(Clock, TheStateHoldsTheClockItWasGivenForWhoeverHoldsTheLock) {
    FakeClock clock(5, "1970-01-01");
    // Built from the clock alone: the test expects last_blink_ts and daily_date to be taken from
    // it.
    State state(clock);
    auto lock = state.lock();
    EXPECT_EQ(lock->last_blink_ts, 5);
    EXPECT_EQ(lock->daily_date, "1970-01-01");
    clock.set(7);
    // The guard's clock sees the later set, so it reaches the same FakeClock object.
    EXPECT_EQ(lock.clock().now_unix_secs(), 7);
    EXPECT_EQ(lock.clock().today_local(), "1970-01-01");
}

TEST(Clock, TheSystemClockReadsTheTime) {
    const std::time_t before = std::time(nullptr);
    const std::int64_t now = system_clock().now_unix_secs();
    const std::time_t after = std::time(nullptr);
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// Restores TZ when the test ends.
class ZoneScope {
public:
    // Records whether TZ was set and its value; the destructor sets it back or unsets it, then
    // calls tzset so the C library reloads the zone.
    ZoneScope() {
        if (const char* tz = std::getenv("TZ")) saved_ = tz;
        had_ = std::getenv("TZ") != nullptr;
    }
    ~ZoneScope() {
        if (had_) {
            setenv("TZ", saved_.c_str(), 1);
        } else {
            unsetenv("TZ");
        }
        tzset();
    }

private:
    std::string saved_;
    bool had_ = false;
};

// Formats t as a calendar date in UTC; the 16-byte buffer holds the 10 characters and the
// terminator.
std::string utc_date(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y-%m-%d", &tm);
    return buf;
}

// Two zones 46 hours apart never share a date, so a date that ignored a
// zone change made while running would show.
TEST(Clock, TodayFollowsAZoneChangeWhileRunning) {
    ZoneScope restore;
    struct Zone {
        const char* tz;
        int offset_secs;
    };
    for (const Zone z :
         {Zone{"EAST-23", 23 * 3600}, Zone{"WEST+23", -23 * 3600}, Zone{"UTC0", 0}}) {
        SCOPED_TRACE(z.tz);
        setenv("TZ", z.tz, 1);
        const std::time_t before = std::time(nullptr);
        const std::string today = system_clock().today_local();
        const std::time_t after = std::time(nullptr);
        // Accept either side of a midnight that passed during the call.
        const std::string a = utc_date(before + z.offset_secs);
        const std::string b = utc_date(after + z.offset_secs);
        EXPECT_TRUE(today == a || today == b) << today << " vs " << a;
        // The date is ten characters long, with dashes at positions 4 and 7.
        ASSERT_EQ(today.size(), 10u);
        EXPECT_EQ(today[4], '-');
        EXPECT_EQ(today[7], '-');
    }
}

}  // namespace
}  // namespace verdalune::testkit
