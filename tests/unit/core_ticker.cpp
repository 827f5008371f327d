// The ticker's steps, its events and its schedule.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "src/meters.h"
#include "src/ticker.h"
#include "tests/support/core_fixture.h"

namespace verdalune::testkit {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// Exercises the ticker one tick at a time against a recording shell, then its scheduling loop
// against a manual steady clock. tick_once reports whether a tick was idle, counted a second or
// ended the phase. The tests check the exact order of shell calls, the JSON payloads, and that no
// shell call happens while the state lock is held. next_deadline and run_ticker are checked for a
// fixed one-second schedule: late work does not stretch the countdown, and a long suspend restarts
// the schedule instead of firing a burst of catch-up ticks. TickerTest's tick advances the fake
// wall clock by one second first, because a counting tick recomputes meters from wall-clock
// stamps.
class TickerTest : public CoreTest {
protected:
    // Sets both secs_remaining and total_secs, so the count starts at exactly secs.
    void run_timer(std::uint32_t secs) {
        edit([&](WellnessState& s) {
            s.running = true;
            s.secs_remaining = s.total_secs = secs;
        });
    }
    // One wall-clock second passes, then the tick.
    TickOutcome tick() {
        clock.advance(1);
        return tick_once(app);
    }
    // Keeps only outgoing messages and tray titles, so sent()[0] is the title on a counting tick
    // and the state-update emit on an ending tick.
    std::vector<Op> sent() {
        std::vector<Op> out;
        for (const Op& op : rec.ops())
            if (op.kind == "emit_to" || op.kind == "emit_all" || op.kind == "tray_set_title")
                out.push_back(op);
        return out;
    }
};

TEST_F(TickerTest, AWholeWorkPhaseCountsDownThenAnnouncesTheBreak) {
    rec.add_window("mini", false);
    run_timer(1200);

    ASSERT_EQ(tick(), TickOutcome::counted);
    EXPECT_THAT(rec.lines(), ElementsAre("tray_set_title main#0", "emit_to main state-update"));
    auto first = sent();
    // 1199 s is 19 min 59 s.
    EXPECT_EQ(first[0].payload, "19:59");
    EXPECT_EQ(first[1].payload, state_to_json(record()));
    EXPECT_EQ(record().secs_remaining, 1199u);

    // Ticks 2 to 1199 leave 1 s; the next tick reaches 0, the 1200th counting tick.
    for (int i = 2; i < 1200; ++i) ASSERT_EQ(tick(), TickOutcome::counted) << i;
    rec.clear();
    ASSERT_EQ(tick(), TickOutcome::counted);
    EXPECT_EQ(record().secs_remaining, 0u);
    EXPECT_EQ(sent()[0].payload, "00:00");
    const WellnessState last_count = record();
    // Each counting tick adds one focus second and one health tick, so 1200 ticks give 1200 of
    // each.
    EXPECT_EQ(last_count.daily_focus_secs, 1200u);
    EXPECT_EQ(last_count.daily_health_ticks, 1200u);

    rec.clear();
    // Only the tick after the count reaches 0 ends the phase, so the work phase spans 1201 ticks.
    ASSERT_EQ(tick(), TickOutcome::ended_phase);
    EXPECT_THAT(rec.lines(), ElementsAre("show main", "focus main", "hide mini",
                                         "emit_to main show-break", "emit_all phase-changed"));
    const WellnessState s = record();
    EXPECT_EQ(s.phase, Phase::short_break);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(sent()[0].payload, state_to_json(s));
    // The phase-changed payload names the phase that ended, as a JSON string.
    EXPECT_EQ(sent()[1].payload, "\"work\"");
    // The ending tick adds nothing to the day.
    EXPECT_EQ(s.daily_focus_secs, last_count.daily_focus_secs);
    EXPECT_EQ(s.daily_health_ticks, last_count.daily_health_ticks);
    EXPECT_EQ(s.daily_health_sum, last_count.daily_health_sum);

    // The break stands: later ticks are idle.
    rec.clear();
    EXPECT_EQ(tick(), TickOutcome::idle);
    EXPECT_TRUE(rec.ops().empty());
}

TEST_F(TickerTest, StateUpdateGoesToMiniFirstOnlyWhileItIsVisible) {
    struct Case {
        const char* name;
        bool mini, mini_visible, main, tray;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"mini visible",
         true,
         true,
         true,
         true,
         {"tray_set_title main#0", "emit_to mini state-update", "emit_to main state-update"}},
        {"mini hidden",
         true,
         false,
         true,
         true,
         {"tray_set_title main#0", "emit_to main state-update"}},
        {"no mini",
         false,
         false,
         true,
         true,
         {"tray_set_title main#0", "emit_to main state-update"}},
        {"no main",
         true,
         true,
         false,
         true,
         {"tray_set_title main#0", "emit_to mini state-update"}},
        {"no tray icon",
         true,
         true,
         true,
         false,
         {"emit_to mini state-update", "emit_to main state-update"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case builds its own shell over the fixture's shared state. run_timer resets the
        // count to 600 so earlier cases don't affect the outcome.
        RecordingShell r;
        r.manage(state);
        if (c.main) r.add_window("main");
        if (c.mini) r.add_window("mini", c.mini_visible);
        if (c.tray) r.add_tray_icon("main");
        run_timer(600);
        ASSERT_EQ(tick_once(r.handle()), TickOutcome::counted);
        EXPECT_EQ(r.lines(), c.lines);
        const std::string payload = state_to_json(record());
        for (const Op& op : r.ops()) {
            if (op.kind == "emit_to") {
                EXPECT_EQ(op.payload, payload);
            }
        }
        // Every shell call must happen after the state lock is released.
        EXPECT_EQ(r.calls_under_lock(), 0u);
    }
}

// Each step of the announcement is skipped only for its own missing window;
// "show-break" is addressed to "main" even when no such window exists, since
// every subscribed page receives it.
TEST_F(TickerTest, TheBreakIsAnnouncedWhateverWindowsExist) {
    struct Case {
        const char* name;
        bool main, mini;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"main and mini",
         true,
         true,
         {"show main", "focus main", "hide mini", "emit_to main show-break",
          "emit_all phase-changed"}},
        {"no mini",
         true,
         false,
         {"show main", "focus main", "emit_to main show-break", "emit_all phase-changed"}},
        {"no main",
         false,
         true,
         {"hide mini", "emit_to main show-break", "emit_all phase-changed"}},
        {"no window", false, false, {"emit_to main show-break", "emit_all phase-changed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingShell r;
        r.manage(state);
        if (c.main) r.add_window("main");
        if (c.mini) r.add_window("mini");
        // The previous case left the state in a break, so it is reset to a fresh work phase before
        // run_timer(0) forces an ending on the next tick.
        edit([&](WellnessState& s) { s = initial_state(clock); });
        run_timer(0);
        ASSERT_EQ(tick_once(r.handle()), TickOutcome::ended_phase);
        EXPECT_EQ(r.lines(), c.lines);
        for (const Op& op : r.ops()) {
            if (op.kind == "emit_to") {
                EXPECT_EQ(op.payload, state_to_json(record()));
            }
        }
        EXPECT_EQ(r.calls_under_lock(), 0u);
    }
}

TEST_F(TickerTest, TheTitleGoesToTheFirstRegisteredIcon) {
    // The configured icon is registered first; the one with the menu second.
    shell::TrayIconSettings second;
    second.id = "main";
    ASSERT_TRUE(rec.create_tray_icon(second).ok());
    run_timer(100);
    rec.clear();
    tick();
    EXPECT_EQ(rec.lines()[0], "tray_set_title main#0");
}

TEST_F(TickerTest, AStoppedTimerSendsNothingAndChangesNothing) {
    // Meters are not recomputed while stopped: eyes stays at 40 through 50 idle ticks even though
    // the wall clock moves.
    edit([](WellnessState& s) { s.eyes = 40.0f; });
    const WellnessState before = record();
    for (int i = 0; i < 50; ++i) EXPECT_EQ(tick(), TickOutcome::idle);
    EXPECT_TRUE(rec.ops().empty());
    EXPECT_EQ(record(), before);
}

TEST_F(TickerTest, ShellFailuresDoNotStopATick) {
    rec.add_window("mini");
    // The failing calls still appear in the log, and the calls after them still run.
    rec.fail("tray_set_title", "no host");
    rec.fail("emit_to", "mini", "no web view");
    run_timer(10);
    EXPECT_EQ(tick(), TickOutcome::counted);
    EXPECT_THAT(rec.lines(), ElementsAre("tray_set_title main#0", "emit_to mini state-update",
                                         "emit_to main state-update"));
    EXPECT_EQ(tick(), TickOutcome::counted);
    // Two counting ticks take 10 down to 8 despite the failures.
    EXPECT_EQ(record().secs_remaining, 8u);
}

TEST_F(TickerTest, ZeroSecondsEndsTheRunningPhaseOnTheNextTick) {
    run_timer(0);
    // With 0 s left, the first tick ends the phase directly; there is no counting tick.
    EXPECT_EQ(tick(), TickOutcome::ended_phase);
    EXPECT_EQ(record().phase, Phase::short_break);
}

TEST_F(TickerTest, TheFirstRunningTickAfterMidnightCountsIntoTheNewDay) {
    edit([](WellnessState& s) {
        s.daily_focus_secs = 5000;
        s.daily_health_ticks = 5000;
        s.daily_health_sum = 400000.0f;
        s.daily_blinks = 7;
    });
    run_timer(100);
    // The date change resets the daily totals before this tick counts. The result is 1 focus
    // second, 1 health tick, a sum of just this tick's health (100 minus degradation), and no
    // blinks.
    clock.set_date("2025-06-16");
    tick();
    const WellnessState s = record();
    EXPECT_EQ(s.daily_date, "2025-06-16");
    EXPECT_EQ(s.daily_focus_secs, 1u);
    EXPECT_EQ(s.daily_health_ticks, 1u);
    EXPECT_EQ(s.daily_health_sum, 100.0f - s.degradation);
    EXPECT_EQ(s.daily_blinks, 0u);
}

TEST_F(TickerTest, ACountingTickRecomputesTheMetersFromTheWallClock) {
    run_timer(100);
    // 599 s here plus the 1 s inside tick() puts the clock 600 s past every stamp.
    clock.advance(599);
    tick();  // 600 s after every stamp
    const WellnessState s = record();
    // The exact float values pin the meter formulas to a 600-second gap.
    EXPECT_EQ(s.eyes, 50.0f);
    EXPECT_EQ(s.degradation, 29.629631f);
    EXPECT_EQ(s.daily_health_sum, 100.0f - 29.629631f);
}

TEST(TrayTitle, MinutesAndSeconds) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {1199, "19:59"}, {65, "01:05"}, {6000, "100:00"},
        {0, "00:00"},    {59, "00:59"}, {4294967295u, "71582788:15"},
    };
    // Minutes are not capped. For example, 4294967295 s is 71582788 × 60 + 15, giving
    // "71582788:15".
    for (const auto& [secs, text] : cases) EXPECT_EQ(tray_title(secs), text) << secs;
}

// ---------------------------------------------------------------- schedule

using Clock = std::chrono::steady_clock;

TEST(TickerSchedule, NextDeadline) {
    const Clock::time_point due{100s};
    const struct {
        Clock::duration late;
        Clock::time_point next;
    } cases[] = {
        {0ms, due + 1s},              // on time
        {999ms, due + 1s},            // late, but the schedule holds
        {1000ms, due + 1s},           // exactly a period behind: still one catch-up tick
        {1001ms, due + 1001ms + 1s},  // more: a new schedule from now
        {3600s, due + 3600s + 1s},    // the machine slept
    };
    // A wake at most one period after due keeps the schedule at due + period. Anything later
    // starts a new schedule from now. For example, 1001 ms late gives due + 1001 ms + 1 s.
    for (const auto& c : cases)
        EXPECT_EQ(next_deadline(due, due + c.late, 1s), c.next)
            << std::chrono::duration_cast<std::chrono::milliseconds>(c.late).count();
}

// A steady clock that only moves when told to: sleep_until jumps to the
// deadline (when it lies ahead) and records it; `oversleep` may add a delay
// to model a late wake-up. Single-threaded use.
class ManualTickerClock final : public TickerClock {
public:
    time_point now() override { return now_; }
    // Time only moves forward: a deadline already passed leaves now unchanged, and oversleep is
    // then added on top.
    void sleep_until(time_point deadline) override {
        deadlines.push_back(deadline);
        if (deadline > now_) now_ = deadline;
        if (oversleep) now_ += oversleep(deadlines.size() - 1);
        wakes.push_back(now_);
    }
    void advance(Clock::duration d) { now_ += d; }

    // Called after each sleep with the sleep's index (0 first); returns extra
    // time that passes before the thread runs again.
    std::function<Clock::duration(std::size_t)> oversleep;
    std::vector<time_point> deadlines;  // every deadline slept to
    std::vector<time_point> wakes;      // when each sleep returned

private:
    time_point now_{std::chrono::hours(1000)};
};

class TickerLoopTest : public CoreTest {
protected:
    // Runs `n` ticks; `cost` passes on the ticker clock during each one.
    std::uint64_t run(std::uint64_t n, Clock::duration cost = 0s) {
        std::uint64_t asked = 0;
        TickerOptions options;
        options.clock = &ticker_clock;
        options.keep_going = [&] {
            if (asked++ == n) return false;
            ticker_clock.advance(cost);
            return true;
        };
        return run_ticker(app, options);
    }
    ManualTickerClock ticker_clock;
};

TEST_F(TickerLoopTest, TheCostOfTicksDoesNotStretchTheCountdown) {
    // 1201 ticks: 1200 counting seconds from the default 1200 s, then the tick that ends the
    // phase.
    edit([](WellnessState& s) { s.running = true; });  // 1200 s
    const Clock::time_point start = ticker_clock.now();
    EXPECT_EQ(run(1201, 300ms), 1201u);
    EXPECT_EQ(record().phase, Phase::short_break);
    // The break began 1201 s after the start, not 1201 × 1.3 s.
    ASSERT_EQ(ticker_clock.wakes.size(), 1202u);
    EXPECT_EQ(ticker_clock.wakes[1200], start + 1201s);
    // Each 300 ms cost stays within its one-second period, so every deadline stays at start + (k +
    // 1) s instead of drifting.
    for (std::size_t k = 0; k < 1201; ++k)
        EXPECT_EQ(ticker_clock.deadlines[k], start + (k + 1) * 1s);
}

TEST_F(TickerLoopTest, AfterASuspendTicksResumeAtTheirPaceWithoutABurst) {
    edit([](WellnessState& s) { s.running = true; });
    // The sixth sleep (index 5) overruns by an hour. That puts the loop more than a period behind,
    // so the schedule restarts from the wake time.
    ticker_clock.oversleep = [](std::size_t i) { return i == 5 ? Clock::duration(3600s) : 0s; };
    run(30);
    ASSERT_EQ(ticker_clock.wakes.size(), 31u);
    for (std::size_t k = 1; k < 30; ++k)
        EXPECT_GE(ticker_clock.wakes[k] - ticker_clock.wakes[k - 1], 1s) << k;
    // 30 ticks were counted, one a second, however long the machine slept.
    EXPECT_EQ(record().secs_remaining, 1200u - 30u);
}

TEST_F(TickerLoopTest, ALateWakeUpWithinAPeriodKeepsTheSchedule) {
    ticker_clock.oversleep = [](std::size_t i) { return i == 3 ? Clock::duration(700ms) : 0s; };
    const Clock::time_point start = ticker_clock.now();
    run(8);
    // The sleep to start + 4 s returns 700 ms late, within one period, so the next deadline stays
    // start + 5 s.
    EXPECT_EQ(ticker_clock.wakes[3], start + 4s + 700ms);
    EXPECT_EQ(ticker_clock.deadlines[4], start + 5s);
    EXPECT_EQ(ticker_clock.deadlines[7], start + 8s);
}

}  // namespace
}  // namespace verdalune::testkit
