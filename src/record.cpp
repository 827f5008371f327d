#include "src/record.h"

#include <utility>

namespace verdalune {

WellnessState initial_state(Clock& clock) {
    // Two separate readings, time first: the date is that of the second one.
    const std::int64_t now = clock.now_unix_secs();
    std::string today = clock.today_local();

    WellnessState s;
    s.daily_date = std::move(today);
    s.last_blink_ts = now;
    s.last_water_ts = now;
    s.last_break_ts = now;
    s.last_posture_ts = now;
    return s;
}

}  // namespace verdalune
