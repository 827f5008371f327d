#include "src/state.h"

#include "src/json_writer.h"

namespace verdalune {

namespace {
// Per thread: how many Guards of any State this thread holds right now, and
// how many it has ever taken.
thread_local int guards_held = 0;
thread_local std::uint64_t guards_taken = 0;
}  // namespace

State::Guard::Guard(State& s) : state_(s) {
    state_.mutex_.lock();
    ++guards_held;
    ++guards_taken;
}

State::Guard::~Guard() { unlock(); }

void State::Guard::unlock() {
    if (!held_) return;
    held_ = false;
    --guards_held;
    state_.mutex_.unlock();
}

bool State::held_by_this_thread() { return guards_held > 0; }

std::uint64_t State::locks_taken_by_this_thread() { return guards_taken; }

WellnessState initial_state() {
    // Two separate readings, time first: the date is that of the second one.
    const std::int64_t now = now_unix_secs();
    std::string today = today_local();

    WellnessState s;
    s.daily_date = std::move(today);
    s.last_blink_ts = now;
    s.last_water_ts = now;
    s.last_break_ts = now;
    s.last_posture_ts = now;
    return s;
}

const char* phase_name(Phase p) {
    switch (p) {
        case Phase::work: return "work";
        case Phase::short_break: return "short";
        case Phase::long_break: return "long";
    }
    // Only the three values above are ever stored.
    return "work";
}

std::string phase_event_payload(Phase p) {
    std::string out;
    json::write_string(out, phase_name(p));
    return out;
}

namespace {

void key(std::string& out, const char* name) {
    out += '"';
    out += name;  // field names need no escaping
    out += "\":";
}

}  // namespace

void serialize_state(const WellnessState& s, std::string& out) {
    using namespace json;
    out += '{';
    key(out, "phase"); write_string(out, phase_name(s.phase));
    out += ','; key(out, "work_dur"); write_u32(out, s.work_dur);
    out += ','; key(out, "short_break"); write_u32(out, s.short_break);
    out += ','; key(out, "long_break"); write_u32(out, s.long_break);
    out += ','; key(out, "sessions_until_long"); write_u32(out, s.sessions_until_long);
    out += ','; key(out, "sessions_done"); write_u32(out, s.sessions_done);
    out += ','; key(out, "running"); write_bool(out, s.running);
    out += ','; key(out, "secs_remaining"); write_u32(out, s.secs_remaining);
    out += ','; key(out, "total_secs"); write_u32(out, s.total_secs);
    out += ','; key(out, "eyes"); write_float(out, s.eyes);
    out += ','; key(out, "water"); write_float(out, s.water);
    out += ','; key(out, "focus"); write_float(out, s.focus);
    out += ','; key(out, "posture"); write_float(out, s.posture);
    out += ','; key(out, "degradation"); write_float(out, s.degradation);
    out += ','; key(out, "last_blink_ts"); write_i64(out, s.last_blink_ts);
    out += ','; key(out, "last_water_ts"); write_i64(out, s.last_water_ts);
    out += ','; key(out, "last_break_ts"); write_i64(out, s.last_break_ts);
    out += ','; key(out, "last_posture_ts"); write_i64(out, s.last_posture_ts);
    out += ','; key(out, "daily_focus_secs"); write_u32(out, s.daily_focus_secs);
    out += ','; key(out, "daily_sessions"); write_u32(out, s.daily_sessions);
    out += ','; key(out, "daily_blinks"); write_u32(out, s.daily_blinks);
    out += ','; key(out, "daily_water"); write_u32(out, s.daily_water);
    out += ','; key(out, "daily_posture"); write_u32(out, s.daily_posture);
    out += ','; key(out, "daily_health_sum"); write_float(out, s.daily_health_sum);
    out += ','; key(out, "daily_health_ticks"); write_u32(out, s.daily_health_ticks);
    out += ','; key(out, "daily_date"); write_string(out, s.daily_date);
    out += ','; key(out, "exercise"); write_string(out, s.exercise);
    out += ','; key(out, "paused_at"); write_i64(out, s.paused_at);
    out += '}';
}

std::string state_to_json(const WellnessState& s) {
    std::string out;
    out.reserve(640);
    serialize_state(s, out);
    return out;
}

}  // namespace verdalune
