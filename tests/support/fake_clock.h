// Clocks for tests: a wall clock for the record's times and dates, and a
// ticker clock whose sleeps return at once.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "src/state.h"
#include "src/ticker.h"

namespace verdalune::testkit {

// Installed as the core's clock for its lifetime. Thread-safe.
class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t now = 1'750'000'000, std::string date = "2025-06-15");
    ~FakeClock() override;
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(std::int64_t now) { now_.store(now); }
    void advance(std::int64_t secs) { now_.fetch_add(secs); }
    void set_date(std::string date);

    std::int64_t now_unix_secs() override { return now_.load(); }
    std::string today_local() override;

private:
    std::atomic<std::int64_t> now_;
    std::mutex mu_;
    std::string date_;
};

// A steady clock that only moves when told to: sleep_until jumps to the
// deadline (when it lies ahead) and records it; `on_sleep` may add a delay
// to model a late wake-up. Single-threaded use.
class ManualTickerClock final : public TickerClock {
public:
    time_point now() override { return now_; }
    void sleep_until(time_point deadline) override;
    void advance(std::chrono::steady_clock::duration d) { now_ += d; }

    // Called after each sleep with the sleep's index (0 first); returns extra
    // time that passes before the thread runs again.
    std::function<std::chrono::steady_clock::duration(std::size_t)> oversleep;
    std::vector<time_point> deadlines;  // every deadline slept to
    std::vector<time_point> wakes;      // when each sleep returned

private:
    time_point now_{std::chrono::hours(1000)};
};

}  // namespace verdalune::testkit
