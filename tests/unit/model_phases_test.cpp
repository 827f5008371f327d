/*
 * Unit tests for advance_phase and the exercise tables. A fixture builds a WellnessState from a
 * FakeClock fixed at kT0, and each test sets fields, advances once or in a loop, then compares
 * whole states or single fields. Leaving work counts a session, chooses a short or long break by
 * sessions_done and draws an exercise. Leaving a break returns to work with a length of work_dur
 * times 60 and keeps the exercise. The exercise tests seed the generator, bound the spread of its
 * draws with chi-square, and check that each thread draws its own sequence.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "src/phases.h"
#include "src/record.h"
#include "src/state_json.h"
#include "tests/support/fake_clock.h"

namespace verdalune::testkit {
namespace {

constexpr std::int64_t kT0 = 1741356000;

// True when text is one of the entries of the long or short table, chosen by long_break; the
// std::string is compared against each string_view entry.
bool in_table(const std::string& text, bool long_break) {
    auto has = [&](const auto& table) {
        return std::find(table.begin(), table.end(), text) != table.end();
    };
    return long_break ? has(long_break_exercises) : has(short_break_exercises);
}

class PhaseCycle : public ::testing::Test {
protected:
    // initial_state reads this clock, so every timestamp starts at kT0, and any field a test
    // expects to stay unstamped still holds kT0.
    FakeClock clock{kT0, "2025-03-07"};
    WellnessState s = initial_state(clock);
};

TEST_F(PhaseCycle, FirstAdvanceFromStartIsAShortBreak) {
    clock.set(kT0 + 42);
    s.running = true;
    // want starts as a full copy, so comparing whole states also proves that no unlisted field
    // changed; the exercise is copied in afterwards because it is drawn at random.
    WellnessState want = s;
    advance_phase(s, clock);
    EXPECT_TRUE(in_table(s.exercise, false)) << s.exercise;
    want.phase = Phase::short_break;
    want.sessions_done = 1;
    want.daily_sessions = 1;
    want.last_break_ts = kT0 + 42;
    want.total_secs = 300;
    want.secs_remaining = 300;
    want.running = false;
    want.exercise = s.exercise;
    EXPECT_EQ(s, want);
}

TEST_F(PhaseCycle, BreaksRunShortShortShortLong) {
    const Phase expected[] = {Phase::short_break, Phase::short_break, Phase::short_break,
                              Phase::long_break,  Phase::short_break, Phase::short_break,
                              Phase::short_break, Phase::long_break};
    // Eight work-to-break-to-work rounds: the break after sessions 4 and 8 is long (600 s), the
    // others short (300 s), and the return to work restores 1200 s without counting another
    // session.
    for (std::uint32_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i + 1);
        ASSERT_EQ(s.phase, Phase::work);
        advance_phase(s, clock);
        const bool is_long = expected[i] == Phase::long_break;
        EXPECT_EQ(s.phase, expected[i]);
        EXPECT_EQ(s.total_secs, is_long ? 600u : 300u);
        EXPECT_EQ(s.secs_remaining, s.total_secs);
        EXPECT_EQ(s.sessions_done, i + 1);
        EXPECT_EQ(s.daily_sessions, i + 1);
        EXPECT_TRUE(in_table(s.exercise, is_long)) << s.exercise;
        advance_phase(s, clock);
        EXPECT_EQ(s.phase, Phase::work);
        EXPECT_EQ(s.total_secs, 1200u);
        EXPECT_EQ(s.sessions_done, i + 1);
    }
}

TEST_F(PhaseCycle, CycleFollowsSessionsDoneNotTheDailyCount) {
    // A roll-over zeroes daily_sessions; the cycle position must carry on.
    s.sessions_done = 7;
    s.daily_sessions = 0;
    // sessions_done becomes 8, a multiple of four, so the break is long, while daily_sessions only
    // moves from 0 to 1.
    advance_phase(s, clock);
    EXPECT_EQ(s.phase, Phase::long_break);
    EXPECT_EQ(s.daily_sessions, 1u);
}

struct StampCase {
    const char* name;
    Phase from;
    bool blink, water, brk, posture;  // which times move to now
};

TEST_F(PhaseCycle, EachBranchStampsItsTimes) {
    // Each row lists which of the four timestamps move to the advance time: leaving work stamps
    // only the break time, either break stamps blink and posture, and only a long break also
    // stamps water.
    const StampCase cases[] = {
        {"work", Phase::work, false, false, true, false},
        {"short", Phase::short_break, true, false, false, true},
        {"long", Phase::long_break, true, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WellnessState r = initial_state(clock);
        r.phase = c.from;
        // Set after initial_state, so stamped fields (kT0 + 500) can be told apart from untouched
        // ones (kT0).
        clock.set(kT0 + 500);
        advance_phase(r, clock);
        EXPECT_EQ(r.last_blink_ts, c.blink ? kT0 + 500 : kT0);
        EXPECT_EQ(r.last_water_ts, c.water ? kT0 + 500 : kT0);
        EXPECT_EQ(r.last_break_ts, c.brk ? kT0 + 500 : kT0);
        EXPECT_EQ(r.last_posture_ts, c.posture ? kT0 + 500 : kT0);
        // Back to kT0 so that the next case's initial_state stamps kT0 again.
        clock.set(kT0);
    }
}

TEST_F(PhaseCycle, ReadsTheClockOnce) {
    s.phase = Phase::long_break;
    // The fake clock logs each read by name; one advance may make exactly one now read and no date
    // read.
    clock.clear_reads();
    advance_phase(s, clock);
    EXPECT_EQ(clock.reads(), std::vector<std::string>{"now"});
}

TEST_F(PhaseCycle, ReturnToWorkKeepsExerciseAndTouchesNothingElse) {
    for (const Phase from : {Phase::short_break, Phase::long_break}) {
        WellnessState r = initial_state(clock);
        r.phase = from;
        r.work_dur = 25;
        r.exercise = "kept";
        r.secs_remaining = 7;
        r.sessions_done = 3;
        r.daily_focus_secs = 99;
        r.eyes = 12.5f;
        r.paused_at = 5;
        // Every field set above must survive except the phase, the lengths and the stamps;
        // work_dur 25 gives 25 × 60 = 1500 s for both total_secs and secs_remaining.
        WellnessState want = r;
        clock.set(kT0 + 9);
        advance_phase(r, clock);
        want.phase = Phase::work;
        want.total_secs = 1500;
        want.secs_remaining = 1500;
        want.last_blink_ts = want.last_posture_ts = kT0 + 9;
        if (from == Phase::long_break) want.last_water_ts = kT0 + 9;
        EXPECT_EQ(r, want) << phase_name(from);
    }
}

TEST_F(PhaseCycle, LeavingWorkAlwaysReplacesExercise) {
    // The old text is in neither table, so any fresh draw must differ from it.
    s.exercise = "an old text";
    advance_phase(s, clock);
    EXPECT_NE(s.exercise, "an old text");
    EXPECT_TRUE(in_table(s.exercise, false));
}

TEST_F(PhaseCycle, AdvanceStopsARunningCountdown) {
    // running is cleared from each starting phase, whether the advance begins a break or ends one.
    for (const Phase from : {Phase::work, Phase::short_break, Phase::long_break}) {
        WellnessState r = initial_state(clock);
        r.phase = from;
        r.running = true;
        advance_phase(r, clock);
        EXPECT_FALSE(r.running) << phase_name(from);
    }
}

TEST_F(PhaseCycle, LengthProductsWrapModulo32Bits) {
    // From a break, the work length is work_dur times 60 computed in unsigned 32-bit arithmetic.
    s.phase = Phase::short_break;
    s.work_dur = 71582789;  // × 60 = 2^32 + 44
    advance_phase(s, clock);
    EXPECT_EQ(s.total_secs, 44u);
    EXPECT_EQ(s.secs_remaining, 44u);
}

TEST(Exercises, TablesHoldDistinctTextsWithEmDashes) {
    // Eight long and ten short texts; the combined set keeping all 18 shows that no text repeats
    // across or within the tables.
    EXPECT_EQ(long_break_exercises.size(), 8u);
    EXPECT_EQ(short_break_exercises.size(), 10u);
    std::set<std::string_view> all(long_break_exercises.begin(), long_break_exercises.end());
    all.insert(short_break_exercises.begin(), short_break_exercises.end());
    EXPECT_EQ(all.size(), 18u);
    const std::string_view em = " \xE2\x80\x94 ";
    EXPECT_EQ(long_break_exercises[4],
              "Do 10 gentle spinal twists \xE2\x80\x94 seated or standing");
    EXPECT_NE(long_break_exercises[6].find(em), std::string_view::npos);
    EXPECT_NE(short_break_exercises[2].find(em), std::string_view::npos);
    EXPECT_EQ(short_break_exercises[8], "Tuck your chin and release \xE2\x80\x94 5 times");
}

// Pearson's chi-square of the draws against a uniform spread. With a fixed
// seed the result is fixed; the bound (p far below 1e-6 for 7 or 9 degrees of
// freedom) would only be passed by a biased or broken draw.
template <std::size_t N>
double chi_square(bool long_break, const std::array<std::string_view, N>& table, int draws) {
    std::array<int, N> counts{};
    for (int i = 0; i < draws; ++i) {
        const std::string text = pick_exercise(long_break);
        const auto it = std::find(table.begin(), table.end(), text);
        if (it == table.end()) {
            ADD_FAILURE() << "drawn text not in the table: " << text;
            // A huge value makes the caller's upper bound fail as well as the added failure.
            return 1e9;
        }
        ++counts[static_cast<std::size_t>(it - table.begin())];
    }
    // Each index expects draws / N hits: 80000 / 8 and 100000 / 10 both give 10000.
    const double expected = static_cast<double>(draws) / N;
    double chi = 0;
    for (const int c : counts) chi += (c - expected) * (c - expected) / expected;
    return chi;
}

TEST(Exercises, EveryIndexDrawnEquallyOften) {
    // A fixed seed makes both statistics the same on every run; the long draws come first and the
    // short draws continue the same sequence.
    seed_exercise_generator(12345);
    EXPECT_LT(chi_square(true, long_break_exercises, 80000), 45.0);
    EXPECT_LT(chi_square(false, short_break_exercises, 100000), 50.0);
}

TEST(Exercises, EachThreadHasItsOwnGenerator) {
    auto draw = [] {
        std::vector<std::string> seq;
        for (int i = 0; i < 50; ++i) seq.push_back(pick_exercise(i % 2 == 0));
        return seq;
    };
    // alone is the reference: 50 draws made right after seeding with 7, alternating long and
    // short.
    seed_exercise_generator(7);
    const std::vector<std::string> alone = draw();
    seed_exercise_generator(7);
    // head repeats the reference, showing that reseeding restarts the same sequence.
    std::vector<std::string> head = draw();
    // Draws on another thread must not move this thread's sequence.
    std::thread other([] {
        for (int i = 0; i < 1000; ++i) (void)pick_exercise(false);
    });
    other.join();
    seed_exercise_generator(7);
    std::vector<std::string> again;
    // The reseeded sequence is split at 25 draws, with another thread drawing 1000 times in
    // between, so a generator shared across threads would shift the second half.
    for (int i = 0; i < 25; ++i) again.push_back(pick_exercise(i % 2 == 0));
    std::thread other2([] {
        for (int i = 0; i < 1000; ++i) (void)pick_exercise(true);
    });
    other2.join();
    for (int i = 25; i < 50; ++i) again.push_back(pick_exercise(i % 2 == 0));
    EXPECT_EQ(head, alone);
    EXPECT_EQ(again, alone);
}

}  // namespace
}  // namespace verdalune::testkit
