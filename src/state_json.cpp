/*
 * Writes the record as a compact JSON object, one key per WellnessState field in declaration
 * order, through the json writer helpers. Phases are written by name, "work", "short" or "long",
 * both inside the object and as the lone string sent with a phase event, so the pages see one
 * spelling.
 */
#include "src/state_json.h"

#include "src/json_writer.h"

namespace verdalune {

// The short names used wherever a phase reaches a page.
const char* phase_name(Phase p) {
    switch (p) {
        case Phase::work:
            return "work";
        case Phase::short_break:
            return "short";
        case Phase::long_break:
            return "long";
    }
    // Only the three values above are ever stored.
    return "work";
}

std::string phase_event_payload(Phase p) {
    std::string out;
    // Only the quoted string itself, so the payload is a complete JSON value on its own.
    json::write_string(out, phase_name(p));
    return out;
}

void serialize_state(const WellnessState& s, std::string& out) {
    using namespace json;
    open_object(out);
    // The phase goes out as its name, not as the enum's number.
    put_string(out, "phase", phase_name(s.phase));
    put_u32(out, "work_dur", s.work_dur);
    put_u32(out, "short_break", s.short_break);
    put_u32(out, "long_break", s.long_break);
    put_u32(out, "sessions_until_long", s.sessions_until_long);
    put_u32(out, "sessions_done", s.sessions_done);
    put_bool(out, "running", s.running);
    put_u32(out, "secs_remaining", s.secs_remaining);
    put_u32(out, "total_secs", s.total_secs);
    put_float(out, "eyes", s.eyes);
    put_float(out, "water", s.water);
    put_float(out, "focus", s.focus);
    put_float(out, "posture", s.posture);
    // Meters go out as floats, and the timestamps as signed 64-bit integers, matching the record's
    // field types.
    put_float(out, "degradation", s.degradation);
    put_i64(out, "last_blink_ts", s.last_blink_ts);
    put_i64(out, "last_water_ts", s.last_water_ts);
    put_i64(out, "last_break_ts", s.last_break_ts);
    put_i64(out, "last_posture_ts", s.last_posture_ts);
    put_u32(out, "daily_focus_secs", s.daily_focus_secs);
    put_u32(out, "daily_sessions", s.daily_sessions);
    put_u32(out, "daily_blinks", s.daily_blinks);
    put_u32(out, "daily_water", s.daily_water);
    put_u32(out, "daily_posture", s.daily_posture);
    put_float(out, "daily_health_sum", s.daily_health_sum);
    put_u32(out, "daily_health_ticks", s.daily_health_ticks);
    put_string(out, "daily_date", s.daily_date);
    put_string(out, "exercise", s.exercise);
    put_i64(out, "paused_at", s.paused_at);
    close_object(out);
}

std::string state_to_json(const WellnessState& s) {
    std::string out;
    // Reserved up front so the appends seldom need to grow the buffer.
    out.reserve(640);
    serialize_state(s, out);
    return out;
}

}  // namespace verdalune
