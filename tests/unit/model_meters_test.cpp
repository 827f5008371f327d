/*
 * Checks update_health, which recomputes eyes, water, posture, focus and degradation from the
 * seconds elapsed since the record's stamps, together with the daily rollover. The fixture builds
 * a fresh record stamped at kT0 and moves the fake clock to an absolute offset before each update.
 * Stamps are left unchanged, so each case depends only on its offset and not on earlier cases.
 * Expected floats are compared as JSON text, which pins their exact 32-bit values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/json_writer.h"
#include "src/meters.h"
#include "src/record.h"
#include "src/state_json.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

constexpr std::int64_t kT0 = 1741356000;

// The JSON text of a float pins its exact 32-bit value.
std::string text(float v) {
    std::string out;
    json::write_float(out, v);
    return out;
}

class Meters : public ::testing::Test {
protected:
    FakeClock clock{kT0, "2025-03-07"};
    WellnessState s = initial_state(clock);  // all four times stamped at kT0, work phase

    // The time is absolute, so repeated calls do not add up.
    void at(std::int64_t secs_after) {
        clock.set(kT0 + secs_after);
        update_health(s, clock);
    }
};

// nullptr: not checked at that second.
struct MeterCase {
    std::int64_t secs;
    const char* eyes;
    const char* water;
    const char* posture;
    const char* focus;
    const char* degradation;
};

TEST_F(Meters, DrainAfterStamping) {
    // Eyes drain over 1200 s, posture and focus over 2700 s and water over 3600 s, linearly, then
    // stop at 0: after one second eyes are 100 - 100/1200 = 99.916664; at 600 s focus is 100 -
    // 600/2700 × 100 = 77.77778; degradation is 100 from 3600 s on.
    const MeterCase cases[] = {
        {0, "100.0", "100.0", "100.0", "100.0", "0.0"},
        {1, "99.916664", "99.97222", "99.96296", "99.96296", "0.0493927"},
        {600, "50.0", "83.33333", "77.77778", "77.77778", "29.629631"},
        {1199, "0.08333588", nullptr, nullptr, nullptr, nullptr},
        {1200, "0.0", nullptr, nullptr, nullptr, nullptr},
        {2699, "0.0", nullptr, "0.03704071", "0.03704071", nullptr},
        {2700, "0.0", "25.0", "0.0", "0.0", nullptr},
        {3599, "0.0", "0.027778625", "0.0", "0.0", nullptr},
        {3600, "0.0", "0.0", "0.0", "0.0", "100.0"},
        {1000000, "0.0", "0.0", "0.0", "0.0", "100.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.secs);
        at(c.secs);
        const std::pair<float, const char*> checks[] = {{s.eyes, c.eyes},
                                                        {s.water, c.water},
                                                        {s.posture, c.posture},
                                                        {s.focus, c.focus},
                                                        {s.degradation, c.degradation}};
        for (const auto& [value, want] : checks) {
            if (want != nullptr) {
                EXPECT_EQ(text(value), want);
            }
        }
    }
}

TEST_F(Meters, EachMeterFollowsItsOwnTime) {
    // Each meter uses its own stamp; focus follows last_break_ts.
    s.last_blink_ts = kT0 + 600;     // eyes stamped 1 s before now
    s.last_water_ts = kT0;           // 601 s
    s.last_posture_ts = kT0 - 2000;  // 2601 s
    s.last_break_ts = kT0 + 1;       // 600 s
    at(601);
    EXPECT_EQ(text(s.eyes), "99.916664");
    EXPECT_EQ(s.water, 100.0f - (601.0f / 3600.0f) * 100.0f);
    EXPECT_EQ(s.posture, 100.0f - (2601.0f / 2700.0f) * 100.0f);
    EXPECT_EQ(text(s.focus), "77.77778");
}

TEST_F(Meters, FutureTimeCountsAsJustStamped) {
    // Stamps after now, even INT64_MAX, count as zero elapsed and leave every value full.
    s.last_blink_ts = kT0 + 50;
    s.last_water_ts = kT0 + 1;
    s.last_posture_ts = INT64_MAX;
    s.last_break_ts = kT0 + 3000;
    at(0);
    EXPECT_EQ(text(s.eyes), "100.0");
    EXPECT_EQ(text(s.water), "100.0");
    EXPECT_EQ(text(s.posture), "100.0");
    EXPECT_EQ(text(s.focus), "100.0");
    EXPECT_EQ(text(s.degradation), "0.0");
}

TEST_F(Meters, DifferenceBeyond64BitsDrainsFully) {
    // kT0 - INT64_MIN lies beyond the int64 range, yet eyes must still come out fully drained.
    s.last_blink_ts = INT64_MIN;
    at(0);
    EXPECT_EQ(text(s.eyes), "0.0");
}

TEST_F(Meters, BreakAddsFocusInsteadOfDraining) {
    for (const Phase p : {Phase::short_break, Phase::long_break}) {
        SCOPED_TRACE(phase_name(p));
        s.phase = p;
        s.focus = 50.0f;
        // The clock stays at kT0 and elapsed time is ignored in breaks; focus rises 0.15 per call,
        // float rounding gives 50.300003, and from 99.9 it stops at 100.
        s.last_break_ts = kT0 - 100000;  // would drain fully in work
        std::vector<std::string> got;
        for (int i = 0; i < 3; ++i) {
            update_health(s, clock);
            got.push_back(text(s.focus));
        }
        EXPECT_EQ(got, (std::vector<std::string>{"50.15", "50.300003", "50.450005"}));
        s.focus = 99.9f;
        update_health(s, clock);
        EXPECT_EQ(text(s.focus), "100.0");
    }
}

TEST_F(Meters, TouchesOnlyTheFiveValues) {
    s.phase = Phase::short_break;
    s.running = false;
    s.sessions_done = 9;
    s.secs_remaining = 17;
    s.exercise = "x";
    s.daily_blinks = 4;
    s.paused_at = 3;
    // Any field other than the five values overwritten below, including the four stamps, must come
    // out unchanged.
    WellnessState before = s;
    at(700);
    before.eyes = s.eyes;
    before.water = s.water;
    before.posture = s.posture;
    before.focus = s.focus;
    before.degradation = s.degradation;
    EXPECT_EQ(s, before);
}

TEST_F(Meters, ReadsTheDateBeforeTheTime) {
    clock.clear_reads();
    update_health(s, clock);
    // This is the reverse of initial_state, which reads the time first.
    EXPECT_EQ(clock.reads(), (std::vector<std::string>{"today", "now"}));
}

// Distinct nonzero values, so a counter left unchanged or zeroed wrongly shows; sessions_done is
// not a daily counter and must survive the rollover.
void fill_counters(WellnessState& s) {
    s.daily_focus_secs = 1500;
    s.daily_sessions = 2;
    s.daily_blinks = 3;
    s.daily_water = 4;
    s.daily_posture = 5;
    s.daily_health_sum = 1234.5f;
    s.daily_health_ticks = 20;
    s.sessions_done = 6;
}

TEST_F(Meters, NewDateZeroesTheSevenCounters) {
    // Any date string unequal to the stored one rolls over: an earlier day, another format or a
    // trailing space all count as new.
    for (const char* date : {"2025-03-08", "2025-03-06", "2025-3-7", "2025-03-07 "}) {
        SCOPED_TRACE(date);
        s.daily_date = "2025-03-07";
        fill_counters(s);
        clock.set_date(date);
        WellnessState want = s;
        update_health(s, clock);
        want.daily_date = date;
        want.daily_focus_secs = want.daily_sessions = want.daily_blinks = want.daily_water =
            want.daily_posture = want.daily_health_ticks = 0;
        want.daily_health_sum = 0.0f;
        want.eyes = s.eyes;
        want.water = s.water;
        want.posture = s.posture;
        want.focus = s.focus;
        want.degradation = s.degradation;
        EXPECT_EQ(s, want);
        EXPECT_EQ(s.sessions_done, 6u);
    }
}

TEST_F(Meters, SameDateChangesNoCounter) {
    fill_counters(s);
    const WellnessState before = s;
    // roll_over_day alone, with the clock still on the stored date.
    roll_over_day(s, clock);
    EXPECT_EQ(s, before);
}

}  // namespace
}  // namespace verdalune::testkit
