// The application's one state record and the phase of the cycle it is in.
#pragma once

#include <cstdint>
#include <string>

#include "src/clock.h"

namespace verdalune {

enum class Phase : std::uint8_t { work = 0, short_break = 1, long_break = 2 };

// Field order is the declared order of the JSON form.
struct WellnessState {
    Phase phase = Phase::work;
    std::uint32_t work_dur = 20;
    std::uint32_t short_break = 5;
    std::uint32_t long_break = 10;
    std::uint32_t sessions_until_long = 4;
    std::uint32_t sessions_done = 0;
    bool running = false;
    std::uint32_t secs_remaining = 1200;
    std::uint32_t total_secs = 1200;
    float eyes = 100.0f;
    float water = 100.0f;
    float focus = 100.0f;
    float posture = 100.0f;
    float degradation = 0.0f;
    std::int64_t last_blink_ts = 0;
    std::int64_t last_water_ts = 0;
    std::int64_t last_break_ts = 0;
    std::int64_t last_posture_ts = 0;
    std::uint32_t daily_focus_secs = 0;
    std::uint32_t daily_sessions = 0;
    std::uint32_t daily_blinks = 0;
    std::uint32_t daily_water = 0;
    std::uint32_t daily_posture = 0;
    float daily_health_sum = 0.0f;
    std::uint32_t daily_health_ticks = 0;
    std::string daily_date;
    std::string exercise;
    std::int64_t paused_at = 0;

    bool operator==(const WellnessState&) const = default;
};

// A full copy of the record, taken under the lock.
inline WellnessState snapshot(const WellnessState& locked) { return locked; }

// The record at start: the four acknowledgement times from one reading of
// the clock, the date from a second one taken after it.
WellnessState initial_state(Clock& clock);

}  // namespace verdalune
