/*
 * Tests for build_daily_summary and summary_to_json. build_daily_summary takes the State lock once
 * and copies the daily counters and the stored date. It also reports focus minutes as focus
 * seconds / 60, an average health of sum / ticks (100 when there are no ticks), and a tagline
 * chosen from six rows. The rows test pins which condition wins where several apply, and the last
 * test checks that a summary taken while another thread writes shows a single instant.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "src/json_writer.h"
#include "src/summary.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

constexpr const char* kRow1 = "Your body was well cared for today.";
constexpr const char* kRow2 = "You worked hard. Your eyes disagree.";
constexpr const char* kRow3 = "Good focus. Your cells were thirsty though.";
constexpr const char* kRow4 = "Light day. Tomorrow is a fresh start.";
constexpr const char* kRow5 = "Your screen was honest with you today.";
constexpr const char* kRow6 = "Not bad. Your body noticed the effort.";

std::string text(float v) {
    std::string out;
    json::write_float(out, v);
    return out;
}

struct TaglineCase {
    const char* name;
    std::uint32_t ticks;
    float sum;
    std::uint32_t blinks, water, focus_secs;
    const char* avg;
    const char* tagline;
};

TEST(DailySummary, TaglineRows) {
    FakeClock clock;
    // Where several rows could apply, the cases show which wins. An average of 85 or more gives
    // row 1 even with nothing done. Fewer than three blinks gives row 2 even at average 10. With
    // three blinks, one water gives row 3. Focus under 1800 s gives row 4 even below average 40.
    // Then an average under 40 gives row 5, and anything else row 6. 84.99 and 39.99 sit just
    // below the 85 and 40 bounds.
    const TaglineCase cases[] = {
        {"no ticks, nothing done", 0, 0.0f, 0, 0, 0, "100.0", kRow1},
        {"no ticks, sum ignored", 0, 12.0f, 0, 0, 0, "100.0", kRow1},
        {"all ticks at 100", 3, 300.0f, 0, 0, 0, "100.0", kRow1},
        {"exactly 85", 3, 255.0f, 0, 0, 0, "85.0", kRow1},
        {"84.99, two blinks", 1, 84.99f, 2, 5, 5000, "84.99", kRow2},
        {"blinks before a low average", 1, 10.0f, 0, 0, 0, "10.0", kRow2},
        {"three blinks, one water", 1, 84.99f, 3, 1, 5000, "84.99", kRow3},
        {"focus 1799 s", 1, 50.0f, 3, 2, 1799, "50.0", kRow4},
        {"focus 1800 s", 1, 50.0f, 3, 2, 1800, "50.0", kRow6},
        {"exactly 40", 2, 80.0f, 3, 2, 1800, "40.0", kRow6},
        {"39.99", 1, 39.99f, 3, 2, 1800, "39.99", kRow5},
        {"low average, short focus", 1, 39.99f, 3, 2, 1799, "39.99", kRow4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WellnessState s;
        s.daily_health_ticks = c.ticks;
        s.daily_health_sum = c.sum;
        s.daily_blinks = c.blinks;
        s.daily_water = c.water;
        s.daily_focus_secs = c.focus_secs;
        State state(s, clock);
        const DailySummary d = build_daily_summary(state);
        EXPECT_EQ(text(d.avg_health), c.avg);
        EXPECT_EQ(d.tagline, c.tagline);
    }
}

TEST(DailySummary, AverageIsOneSinglePrecisionDivision) {
    FakeClock clock;
    WellnessState s;
    s.daily_health_sum = 1000.0f;
    s.daily_health_ticks = 7;
    State state(s, clock);
    // Compared exactly, so the average must come from one float division, not a double division
    // rounded back.
    EXPECT_EQ(build_daily_summary(state).avg_health, 1000.0f / 7.0f);
}

TEST(DailySummary, FocusMinutesRoundDown) {
    FakeClock clock;
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0, 0}, {59, 0}, {60, 1}, {119, 1}, {1799, 29}, {1800, 30}, {4294967295u, 71582788}};
    for (const auto& [secs, mins] : cases) {
        WellnessState s;
        s.daily_focus_secs = secs;
        State state(s, clock);
        EXPECT_EQ(build_daily_summary(state).focus_mins, mins) << secs;
    }
}

TEST(DailySummary, CopiesTheCountersAndTheStoredDate) {
    FakeClock clock(1741356000, "2025-03-07");
    WellnessState s = initial_state(clock);
    s.daily_sessions = 2;
    s.daily_blinks = 3;
    s.daily_water = 4;
    s.daily_posture = 5;
    s.daily_focus_secs = 1860;
    s.water = 1.0f;  // the meter, which the summary must not report
    State state(s, clock);
    // After midnight, with no tick since, the stored day is still reported.
    clock.set(1741356000 + 86400);
    clock.set_date("2025-03-08");
    const DailySummary d = build_daily_summary(state);
    // 1860 s gives 31 minutes, and the date is the stored one, not the clock's newer date.
    const DailySummary want{"2025-03-07", 31, 2, 3, 4, 5, 100.0f, kRow1};
    EXPECT_EQ(d, want);
    // A second summary must equal the first, and the state must still equal s, so building a
    // summary modifies nothing.
    EXPECT_EQ(build_daily_summary(state), d);
    EXPECT_EQ(*state.lock(), s);  // reading changes nothing
}

TEST(DailySummary, JsonText) {
    const DailySummary d{"2025-03-07", 31, 2, 3, 4, 5, 84.99f, kRow2};
    // Keys come in a fixed order; counters print as integers and the average through the float
    // writer.
    EXPECT_EQ(summary_to_json(d),
              "{\"date\":\"2025-03-07\",\"focus_mins\":31,\"sessions\":2,\"blinks\":3,"
              "\"water\":4,\"posture\":5,\"avg_health\":84.99,"
              "\"tagline\":\"You worked hard. Your eyes disagree.\"}");
    // A quote in the date and a newline in the tagline come out escaped.
    const DailySummary e{"a\"b", 0, 0, 0, 0, 0, 100.0f, "t\n"};
    EXPECT_EQ(summary_to_json(e),
              "{\"date\":\"a\\\"b\",\"focus_mins\":0,\"sessions\":0,\"blinks\":0,"
              "\"water\":0,\"posture\":0,\"avg_health\":100.0,\"tagline\":\"t\\n\"}");
}

TEST(DailySummary, TakesTheLockOnceAndReleasesIt) {
    FakeClock clock;
    State state(WellnessState{}, clock);
    // Counting this thread's lock acquisitions before and after shows exactly one, and
    // held_by_this_thread shows it was released.
    const std::uint64_t before = State::locks_taken_by_this_thread();
    (void)build_daily_summary(state);
    EXPECT_EQ(State::locks_taken_by_this_thread() - before, 1u);
    EXPECT_FALSE(State::held_by_this_thread());
}

// A writer keeps every counter derived from one number k, changing all of
// them in one hold of the lock; a summary mixing two instants would show
// counters from different k.
TEST(DailySummary, DescribesOneInstantWhileAnotherThreadWrites) {
    FakeClock clock;
    State state(WellnessState{}, clock);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        // Every counter is set from k inside one guard; daily_health_ticks of 1 makes the average
        // exactly k % 100, and 60 * k seconds gives k minutes.
        for (std::uint32_t k = 1; !stop.load(std::memory_order_relaxed); ++k) {
            State::Guard g(state);
            g->daily_sessions = k;
            g->daily_blinks = k;
            g->daily_water = k;
            g->daily_posture = k;
            g->daily_focus_secs = 60 * k;
            g->daily_date = std::to_string(k);
            g->daily_health_ticks = 1;
            g->daily_health_sum = static_cast<float>(k % 100);
        }
    });
    int mixed = 0;
    for (int i = 0; i < 20000; ++i) {
        const DailySummary d = build_daily_summary(state);
        const std::uint32_t k = d.sessions;
        const bool same = d.blinks == k && d.water == k && d.posture == k && d.focus_mins == k &&
                          (k == 0 ? d.date.empty() : d.date == std::to_string(k)) &&
                          (k == 0 || d.avg_health == static_cast<float>(k % 100));
        if (!same) ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
}

}  // namespace
}  // namespace verdalune::testkit
