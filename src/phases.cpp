/*
 * Holds the break suggestions and moves the record through its cycle of work, short break and long
 * break. Each thread has its own 64-bit Mersenne Twister, seeded on first use from random_device
 * or, failing that, from the steady clock. pick_exercise draws uniformly from one of the two
 * tables. advance_phase is called when a countdown reaches zero: it counts finished work sessions,
 * picks the next phase and its length, refreshes the acknowledgement times the finished break
 * covers, and leaves the new countdown full and stopped.
 */
#include "src/phases.h"

#include <chrono>
#include <random>

namespace verdalune {

using namespace std::string_view_literals;

// Drawn from only when the finished work session makes sessions_done a multiple of
// sessions_until_long.
const std::array<std::string_view, 8> long_break_exercises = {
    "Walk around for 5 minutes if you can"sv,
    "Do 10 slow neck rolls each direction"sv,
    "Step outside or look out a window at nature"sv,
    "Make a warm drink and drink it away from screen"sv,
    "Do 10 gentle spinal twists \u2014 seated or standing"sv,
    "Splash cold water on your face"sv,
    "Do a full body stretch \u2014 arms, back, legs"sv,
    "Close your eyes completely for 2 minutes"sv,
};

const std::array<std::string_view, 10> short_break_exercises = {
    "Roll your shoulders back 5 times"sv,
    "Look at something 20 feet away for 20 seconds"sv,
    "Take 5 deep breaths \u2014 inhale 4s, exhale 6s"sv,
    "Tilt your head side to side slowly, 3 each"sv,
    "Stand up and stretch your arms above your head"sv,
    "Blink rapidly 20 times to refresh your eyes"sv,
    "Roll your wrists and ankles in circles"sv,
    "Squeeze and release your hands 10 times"sv,
    "Tuck your chin and release \u2014 5 times"sv,
    "Shrug shoulders to ears, hold 3s, release"sv,
};

namespace {

std::uint64_t os_seed() {
    // random_device reads the kernel's source; should it be unavailable, a
    // clock-based seed still gives a usable, if guessable, sequence.
    try {
        std::random_device rd;
        // Two 32-bit draws are joined into one 64-bit seed, the first in the high half.
        return (std::uint64_t{rd()} << 32) | rd();
    } catch (...) {
        return static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

std::mt19937_64& generator() {
    // One engine per thread, seeded on that thread's first call, so threads never share engine
    // state.
    thread_local std::mt19937_64 gen(os_seed());
    return gen;
}

}  // namespace

void seed_exercise_generator(std::uint64_t seed) { generator().seed(seed); }

std::string pick_exercise(bool long_break) {
    if (long_break) {
        // The distribution's bounds are inclusive, so size() - 1 keeps the index inside the array.
        std::uniform_int_distribution<std::size_t> pick(0, long_break_exercises.size() - 1);
        return std::string(long_break_exercises[pick(generator())]);
    }
    std::uniform_int_distribution<std::size_t> pick(0, short_break_exercises.size() - 1);
    return std::string(short_break_exercises[pick(generator())]);
}

void advance_phase(WellnessState& s, Clock& clock) {
    const std::int64_t now = clock.now_unix_secs();
    switch (s.phase) {
        case Phase::work: {
            s.sessions_done += 1;
            s.daily_sessions += 1;
            s.last_break_ts = now;
            // With sessions_until_long 4, sessions 4, 8 and 12 lead to a long break; every other
            // session leads to a short one.
            const bool is_long = s.sessions_done % s.sessions_until_long == 0;
            s.phase = is_long ? Phase::long_break : Phase::short_break;
            // The durations are in minutes: a short_break of 5 gives 300 seconds.
            s.total_secs = (is_long ? s.long_break : s.short_break) * 60u;
            s.exercise = pick_exercise(is_long);
            break;
        }
        case Phase::short_break:
            // The focus meter is not refreshed here; during work it drains from last_break_ts,
            // which is set when the break begins.
            s.last_blink_ts = now;
            s.last_posture_ts = now;
            s.phase = Phase::work;
            s.total_secs = s.work_dur * 60u;
            break;
        // Only the long break also counts as drinking water.
        case Phase::long_break:
            s.last_blink_ts = now;
            s.last_water_ts = now;
            s.last_posture_ts = now;
            s.phase = Phase::work;
            s.total_secs = s.work_dur * 60u;
            break;
    }
    // Every path restarts the countdown at its full length and stops it, so the new phase waits
    // until running is set again.
    s.secs_remaining = s.total_secs;
    s.running = false;
}

}  // namespace verdalune
