#include "src/clock.h"

#include <ctime>

#include "shell/fatal.h"

namespace verdalune {

namespace {

// Whole seconds of the system clock; the fraction is dropped (tv_sec already
// rounds down, tv_nsec is never negative).
std::time_t system_secs() {
    timespec ts{};
    if (clock_gettime(CLOCK_REALTIME, &ts) != 0) shell::fatal("cannot read the system clock");
    if (ts.tv_sec < 0) shell::fatal("the system clock is set before 1970");
    return ts.tv_sec;
}

struct SystemClock final : Clock {
    std::int64_t now_unix_secs() override { return static_cast<std::int64_t>(system_secs()); }

    std::string today_local() override {
        const std::time_t t = system_secs();
        // Re-read the zone rules on every call so that a change of time zone
        // while the program runs starts a new day; glibc's localtime_r alone
        // keeps the zone it loaded first.
        tzset();
        std::tm local{};
        if (localtime_r(&t, &local) == nullptr) {
            shell::fatal("cannot convert the time to a local date");
        }
        char buf[32];
        const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d", &local);
        if (n == 0) shell::fatal("cannot format the local date");
        return std::string(buf, n);
    }
};

}  // namespace

Clock& system_clock() {
    static SystemClock clock;
    return clock;
}

}  // namespace verdalune
