// The ticker and many command threads on one record: the record stays whole
// and no shell call is ever made under the lock. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "src/ticker.h"
#include "src/tray.h"
#include "tests/support/core_fixture.h"

namespace verdalune::testkit {
namespace {

// A ticker clock that never waits: each sleep only lets other threads run,
// so the ticker ticks as fast as it can.
class RushingTickerClock final : public TickerClock {
public:
    time_point now() override { return time_point(std::chrono::seconds(seconds_)); }
    void sleep_until(time_point deadline) override {
        seconds_ =
            std::chrono::duration_cast<std::chrono::seconds>(deadline.time_since_epoch()).count();
        std::this_thread::yield();
    }

private:
    std::int64_t seconds_ = 0;  // used by the ticker thread only
};

// Returns what is wrong with the record, empty when nothing is.
std::string broken_invariant(const WellnessState& s) {
    if (s.running && s.phase != Phase::work) return "running outside the work phase";
    if (s.secs_remaining > s.total_secs) return "secs_remaining above total_secs";
    for (float v : {s.eyes, s.water, s.focus, s.posture, s.degradation})
        if (!std::isfinite(v) || v < 0.0f || v > 100.0f) return "meter out of [0, 100]";
    if (!std::isfinite(s.daily_health_sum)) return "health sum not finite";
    return {};
}

const char* const kCommands[] = {
    "get_state",     "start",     "pause",      "reset",       "skip",
    "set_work_dur",  "ack_blink", "ack_water",  "ack_stretch", "ack_posture",
    "dismiss_break", "open_mini", "close_mini", "open_main",   "get_daily_summary",
};

TEST(CoreConcurrency, TickerAndCommandsKeepTheRecordWholeAndTheShellOutOfTheLock) {
    World w;
    w.rec.keep_records(false);
    w.rec.add_window("mini");

    std::atomic<bool> stop{false};
    std::atomic<std::uint64_t> ticks{0};
    RushingTickerClock ticker_clock;
    std::thread ticker([&] {
        TickerOptions options;
        options.clock = &ticker_clock;
        options.keep_going = [&] {
            ++ticks;
            return !stop.load();
        };
        run_ticker(w.app, options);
    });
    // The commands start once the ticker runs, so that the two overlap.
    while (ticks.load() == 0) std::this_thread::yield();

    constexpr int kThreads = 4;
    constexpr int kCallsPerThread = 3000;
    std::atomic<int> bad_replies{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kThreads; ++t) {
        callers.emplace_back([&, t] {
            std::mt19937 rng(1234u + static_cast<unsigned>(t));
            std::uniform_int_distribution<int> pick(0, std::size(kCommands) - 1);
            std::uniform_int_distribution<int> mins(0, 2);
            for (int i = 0; i < kCallsPerThread; ++i) {
                const std::string name = kCommands[pick(rng)];
                std::string args = "{}";
                if (name == "set_work_dur")
                    args = i % 7 == 0 ? R"({"mins":-1})"
                                      : R"({"mins":)" + std::to_string(mins(rng)) + "}";
                if (call(w.app, name, args).replies != 1) ++bad_replies;
                if (t == 0 && i % 50 == 0) w.clock.advance(37);
                if (t == 1 && i % 500 == 0)
                    w.clock.set_date(i % 1000 == 0 ? "2025-06-16" : "2025-06-17");
                if (t == 2 && i % 3 == 0) on_tray_menu(w.app, shell::MenuEvent{"toggle"});
                if (t == 3 && i % 5 == 0)
                    on_tray_click(w.app, shell::TrayIcon{"main", 0}, shell::TrayIconEvent{});
            }
        });
    }
    // A reader that checks the record between the writers' steps.
    std::atomic<int> broken{0};
    std::string first_broken;
    std::thread checker([&] {
        while (!stop.load()) {
            const std::string why = broken_invariant(w.record());
            if (!why.empty() && broken++ == 0) first_broken = why;
            std::this_thread::yield();
        }
    });

    for (auto& c : callers) c.join();
    stop = true;
    ticker.join();
    checker.join();

    EXPECT_EQ(bad_replies.load(), 0);
    EXPECT_EQ(broken.load(), 0) << first_broken;
    EXPECT_EQ(broken_invariant(w.record()), "");
    EXPECT_GT(w.rec.op_count(), 0u);
    EXPECT_EQ(w.rec.calls_under_lock(), 0u);
}

}  // namespace
}  // namespace verdalune::testkit
