// The two clock readings of the core and the seam that lets tests replace them.
#include <atomic>
#include <ctime>

#include "shell/fatal.h"
#include "src/state.h"

namespace verdalune {

namespace {

std::atomic<Clock*> installed_clock{nullptr};

// Whole seconds of the system clock; the fraction is dropped (tv_sec already
// rounds down, tv_nsec is never negative).
std::time_t system_secs() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) shell::fatal("cannot read the system clock");
    if (ts.tv_sec < 0) shell::fatal("the system clock is set before 1970");
    return ts.tv_sec;
}

std::string system_today() {
    const std::time_t t = system_secs();
    // Re-read the zone rules on every call so that a change of time zone while
    // the program runs starts a new day; glibc's localtime_r alone keeps the
    // zone it loaded first.
    tzset();
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) shell::fatal("cannot convert the time to a local date");
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
    if (n == 0) shell::fatal("cannot format the local date");
    return std::string(buf, n);
}

}  // namespace

void set_clock(Clock* clock) { installed_clock.store(clock, std::memory_order_release); }

std::int64_t now_unix_secs() {
    if (Clock* c = installed_clock.load(std::memory_order_acquire)) return c->now_unix_secs();
    return static_cast<std::int64_t>(system_secs());
}

std::string today_local() {
    if (Clock* c = installed_clock.load(std::memory_order_acquire)) return c->today_local();
    return system_today();
}

}  // namespace verdalune
