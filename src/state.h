// The application's one state record, the holder with its one lock, and the
// clock seam through which the core reads the time.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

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

// The holder: one plain lock around the record. Take it only through Guard.
class State {
public:
    explicit State(WellnessState initial) : record_(std::move(initial)) {}

    // Holds the lock for its lifetime and gives access to the record.
    class Guard {
    public:
        explicit Guard(State& s);
        ~Guard();
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        WellnessState& operator*() const { return state_.record_; }
        WellnessState* operator->() const { return &state_.record_; }
        void unlock();  // early release; the destructor then does nothing

    private:
        State& state_;
        bool held_ = true;
    };

    Guard lock() { return Guard(*this); }

    // True when the calling thread holds the lock of any State. The recording
    // shell asserts on it so that no shell call is ever made under the lock.
    static bool held_by_this_thread();
    // How many times the calling thread has taken the lock of any State; lets
    // tests see that an operation holds the lock exactly once.
    static std::uint64_t locks_taken_by_this_thread();

private:
    std::mutex mutex_;
    WellnessState record_;
};

// A full copy of the record, taken under the lock.
inline WellnessState snapshot(const WellnessState& locked) { return locked; }

// ---- clocks
// UTC seconds since 1970 (fraction dropped) and the local date "%Y-%m-%d".
std::int64_t now_unix_secs();
std::string today_local();

// The clock seam: tests install a clock; nullptr restores the system clock.
struct Clock {
    virtual ~Clock() = default;
    virtual std::int64_t now_unix_secs() = 0;
    virtual std::string today_local() = 0;
};
void set_clock(Clock* clock);

WellnessState initial_state();

// ---- JSON form
// Appends the record's compact JSON form.
void serialize_state(const WellnessState& s, std::string& out);
std::string state_to_json(const WellnessState& s);
// The phase as a lone JSON string: "\"work\"", "\"short\"" or "\"long\"".
std::string phase_event_payload(Phase p);
const char* phase_name(Phase p);

}  // namespace verdalune
