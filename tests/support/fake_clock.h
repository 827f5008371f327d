// The core's wall clock for tests: it reads what it was set to and notes the
// order of the readings. Give it to the State under test. Thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "src/clock.h"

namespace verdalune::testkit {

class FakeClock final : public Clock {
public:
    explicit FakeClock(std::int64_t now = 1'750'000'000, std::string date = "2025-06-15")
        : now_(now), date_(std::move(date)) {}
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    void set(std::int64_t now) {
        std::lock_guard lk(mu_);
        now_ = now;
    }
    void advance(std::int64_t secs) {
        std::lock_guard lk(mu_);
        now_ += secs;
    }
    void set_date(std::string date) {
        std::lock_guard lk(mu_);
        date_ = std::move(date);
    }

    std::int64_t now_unix_secs() override {
        std::lock_guard lk(mu_);
        reads_.emplace_back("now");
        return now_;
    }
    std::string today_local() override {
        std::lock_guard lk(mu_);
        reads_.emplace_back("today");
        return date_;
    }

    // The readings taken since the clock was made or last cleared, in order:
    // "now" and "today".
    std::vector<std::string> reads() const {
        std::lock_guard lk(mu_);
        return reads_;
    }
    void clear_reads() {
        std::lock_guard lk(mu_);
        reads_.clear();
    }

private:
    mutable std::mutex mu_;
    std::int64_t now_;
    std::string date_;
    std::vector<std::string> reads_;
};

}  // namespace verdalune::testkit
