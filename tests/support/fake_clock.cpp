/*
 * Out-of-line members for the test clocks: FakeClock hands itself to set_clock when built and
 * passes nullptr when destroyed, guarding its date with mu_, while ManualTickerClock logs each
 * deadline and wake time.
 */
#include "tests/support/fake_clock.h"

#include <utility>

namespace verdalune::testkit {

FakeClock::FakeClock(std::int64_t now, std::string date) : now_(now), date_(std::move(date)) {
    set_clock(this);
}

FakeClock::~FakeClock() { set_clock(nullptr); }

void FakeClock::set_date(std::string date) {
    std::lock_guard lk(mu_);
    date_ = std::move(date);
}

std::string FakeClock::today_local() {
    std::lock_guard lk(mu_);
    return date_;
}

void ManualTickerClock::sleep_until(time_point deadline) {
    deadlines.push_back(deadline);
    if (deadline > now_) now_ = deadline;
    // now_ never moves back; when oversleep is set it receives the zero-based index of this sleep
    // and its result is added to now_.
    if (oversleep) now_ += oversleep(deadlines.size() - 1);
    wakes.push_back(now_);
}

}  // namespace verdalune::testkit
