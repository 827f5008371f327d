// Invariants of the record that hold after any sequence of commands and
// ticks; shared by the fuzz targets that drive the core.
#pragma once

#include <cmath>

#include "fuzz/check.h"
#include "src/record.h"

namespace verdalune::fuzz {

inline bool meter_ok(float v) { return std::isfinite(v) && v >= 0.0f && v <= 100.0f; }

inline void check_record(const verdalune::WellnessState& s) {
    VL_FUZZ_CHECK(!s.running || s.phase == verdalune::Phase::work, "running outside work");
    VL_FUZZ_CHECK(s.secs_remaining <= s.total_secs, "more seconds left than the phase has");
    VL_FUZZ_CHECK(meter_ok(s.eyes) && meter_ok(s.water) && meter_ok(s.focus) &&
                      meter_ok(s.posture) && meter_ok(s.degradation),
                  "a meter left [0, 100]");
    VL_FUZZ_CHECK(std::isfinite(s.daily_health_sum), "health sum not finite");
    VL_FUZZ_CHECK(s.sessions_until_long == 4 && s.short_break == 5 && s.long_break == 10,
                  "a fixed length changed");
}

}  // namespace verdalune::fuzz
