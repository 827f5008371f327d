#include "src/meters.h"

namespace verdalune {

namespace {

// Every step below is its own 32-bit operation, rounded to nearest, in this
// order; the target is built with -ffp-contract=off so that no multiply-add
// is fused, and x86-64 SSE arithmetic never widens a float.
constexpr float kMeterTop = 100.0f;
constexpr float kShareDivisor = 3.0f;
constexpr float break_focus_gain = 0.15f;
constexpr float eyes_drain_secs = 1200.0f;
constexpr float water_drain_secs = 3600.0f;
constexpr float posture_drain_secs = 2700.0f;
constexpr float focus_drain_secs = 2700.0f;

float clamp_meter(float v) {
    const float at_least_zero = v > 0.0f ? v : 0.0f;
    return at_least_zero < kMeterTop ? at_least_zero : kMeterTop;
}

// Seconds since t; a time in the future counts as just stamped. A difference
// beyond 64 bits (only from a corrupt stamp) saturates instead of overflowing.
float elapsed_since(std::int64_t now, std::int64_t t) {
    std::int64_t d = 0;
    if (__builtin_sub_overflow(now, t, &d)) return t > now ? 0.0f : 9.2233720e18f;
    return d < 0 ? 0.0f : static_cast<float>(d);
}

float meter(std::int64_t now, std::int64_t stamped, float drain_secs) {
    const float fraction = elapsed_since(now, stamped) / drain_secs;
    const float drained = fraction * kMeterTop;
    const float left = kMeterTop - drained;
    return clamp_meter(left);
}

}  // namespace

void roll_over_day(WellnessState& s, Clock& clock) {
    std::string today = clock.today_local();
    if (today == s.daily_date) return;
    s.daily_date = std::move(today);
    s.daily_focus_secs = 0;
    s.daily_sessions = 0;
    s.daily_blinks = 0;
    s.daily_water = 0;
    s.daily_posture = 0;
    s.daily_health_sum = 0.0f;
    s.daily_health_ticks = 0;
}

void update_health(WellnessState& s, Clock& clock) {
    roll_over_day(s, clock);
    const std::int64_t now = clock.now_unix_secs();

    s.water = meter(now, s.last_water_ts, water_drain_secs);
    s.eyes = meter(now, s.last_blink_ts, eyes_drain_secs);
    s.posture = meter(now, s.last_posture_ts, posture_drain_secs);
    if (s.phase == Phase::work) {
        s.focus = meter(now, s.last_break_ts, focus_drain_secs);
    } else {
        const float gained = s.focus + break_focus_gain;
        s.focus = clamp_meter(gained);
    }

    const float eyes_third = s.eyes / kShareDivisor;
    const float water_third = s.water / kShareDivisor;
    const float posture_third = s.posture / kShareDivisor;
    const float eyes_and_water = eyes_third + water_third;
    const float health = eyes_and_water + posture_third;
    const float degradation = kMeterTop - health;
    s.degradation = clamp_meter(degradation);
}

}  // namespace verdalune
