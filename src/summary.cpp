/*
 * Builds the daily summary from the record's day counters in one hold of the State lock, derives
 * the average health and chooses a tagline, then renders the summary as a JSON object. The average
 * is the day's summed health divided by the number of ticks that added to it, or 100 before any
 * tick.
 */
#include "src/summary.h"

#include "src/json_writer.h"

namespace verdalune {

namespace {

constexpr float summary_good_avg = 85.0f;
constexpr std::uint32_t summary_min_blinks = 3;
constexpr std::uint32_t summary_min_water = 2;
constexpr std::uint32_t summary_min_focus_secs = 1800;
constexpr float summary_low_avg = 40.0f;

// The first matching rule wins. An average of 90 with no blinks still gets the well-cared-for
// line. An average of 30 with one blink gets the eyes line. The low-average line is reached only
// when blinks, water and focus time all meet their minimums.
const char* choose_tagline(const WellnessState& s, float avg) {
    if (avg >= summary_good_avg) return "Your body was well cared for today.";
    if (s.daily_blinks < summary_min_blinks) return "You worked hard. Your eyes disagree.";
    if (s.daily_water < summary_min_water) return "Good focus. Your cells were thirsty though.";
    if (s.daily_focus_secs < summary_min_focus_secs) return "Light day. Tomorrow is a fresh start.";
    if (avg < summary_low_avg) return "Your screen was honest with you today.";
    return "Not bad. Your body noticed the effort.";
}

}  // namespace

DailySummary build_daily_summary(State& state) {
    DailySummary out;
    std::uint32_t focus_secs = 0;
    {
        // One hold of the lock, so the summary describes one instant.
        State::Guard g(state);
        const WellnessState& s = *g;
        // No tick has added health yet today, so the average is 100, like full meters, instead of
        // a division by zero.
        if (s.daily_health_ticks == 0) {
            out.avg_health = 100.0f;
        } else {
            const float ticks = static_cast<float>(s.daily_health_ticks);
            // A sum of 170 over 2 ticks gives 85, exactly the good-day threshold.
            out.avg_health = s.daily_health_sum / ticks;
        }
        out.tagline = choose_tagline(s, out.avg_health);
        out.date = s.daily_date;
        focus_secs = s.daily_focus_secs;
        out.sessions = s.daily_sessions;
        out.blinks = s.daily_blinks;
        out.water = s.daily_water;
        out.posture = s.daily_posture;
    }
    // Runs after the lock is released; integer division truncates, so 1799 seconds count as 29
    // minutes.
    out.focus_mins = focus_secs / 60u;
    return out;
}

std::string summary_to_json(const DailySummary& summary) {
    using namespace json;
    std::string out;
    out.reserve(200);
    open_object(out);
    put_string(out, "date", summary.date);
    put_u32(out, "focus_mins", summary.focus_mins);
    put_u32(out, "sessions", summary.sessions);
    put_u32(out, "blinks", summary.blinks);
    put_u32(out, "water", summary.water);
    put_u32(out, "posture", summary.posture);
    put_float(out, "avg_health", summary.avg_health);
    put_string(out, "tagline", summary.tagline);
    close_object(out);
    return out;
}

}  // namespace verdalune
