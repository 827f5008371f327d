/*
 * Runs the countdown. A detached thread sleeps to each one-second deadline and calls tick_once,
 * which takes the State lock and does one of three things: nothing when paused, count one second,
 * or end the phase. Counting a second also updates the meters and daily totals. Each step copies
 * the record, releases the lock and only then calls the shell, to set the tray title, send
 * state-update events or announce the break and phase change. The schedule reads time through
 * TickerClock, so tests can run ticks without waiting.
 */
#include "src/ticker.h"

#include <cstdio>
#include <system_error>
#include <thread>

#include "shell/fatal.h"
#include "src/meters.h"
#include "src/phases.h"
#include "src/state_json.h"
#include "src/windows.h"

namespace verdalune {

// ---------------------------------------------------------------- one tick

std::string tray_title(std::uint32_t secs_remaining) {
    // The longest output, for the largest uint32 value, is 71582788:15, eleven characters, so 32
    // bytes always fit.
    char buf[32];
    const int n =
        std::snprintf(buf, sizeof buf, "%02u:%02u", secs_remaining / 60u, secs_remaining % 60u);
    // A negative snprintf result yields an empty title; 125 seconds give "02:05".
    return std::string(buf, n > 0 ? static_cast<std::size_t>(n) : 0u);
}

void tick_second(shell::ShellHandle app, State& /*state*/, State::Guard& lock) {
    WellnessState& s = *lock;
    // tick_once calls this only when secs_remaining is above zero, so the decrement cannot wrap.
    s.secs_remaining -= 1;
    // Rolls the day over first, so this second counts towards a new day.
    update_health(s, lock.clock());
    if (s.phase == Phase::work && s.running) s.daily_focus_secs += 1;
    // Each tick adds the current health, 100 minus degradation, so the summary's average is health
    // per tick.
    s.daily_health_sum = (100.0f - s.degradation) + s.daily_health_sum;
    s.daily_health_ticks += 1;
    // The copy lets the shell calls below read a consistent record without holding the lock.
    const WellnessState snap = snapshot(s);
    lock.unlock();

    // Each step runs whether or not the one before found its window or icon;
    // errors of the shell are ignored.
    if (auto icon = app->tray_by_id("main"))
        (void)app->tray_set_title(*icon, tray_title(snap.secs_remaining));
    const std::string payload = state_to_json(snap);
    if (auto mini = app->get_window("mini")) {
        if (app->window_is_visible(*mini))
            (void)app->emit_to_window("mini", "state-update", payload);
    }
    if (app->get_window("main")) (void)app->emit_to_window("main", "state-update", payload);
}

void end_phase(shell::ShellHandle app, State& state, State::Guard& lock) {
    // The phase that just ended is what phase-changed reports.
    const Phase old_phase = lock->phase;
    advance_phase(*lock, lock.clock());
    const WellnessState snap = snapshot(*lock);
    lock.unlock();

    // A break is announced only when the new phase is not work.
    if (snap.phase != Phase::work) announce_break(app, state, snap);
    (void)app->emit_all("phase-changed", phase_event_payload(old_phase));
}

void announce_break(shell::ShellHandle app, State& state, const WellnessState& snap) {
    show_and_focus(app, "main");
    if (auto mini = app->get_window("mini")) app->window_hide(*mini);
    // Sent even without a window "main": every subscribed page receives it.
    (void)app->emit_to_window("main", "show-break", state_to_json(snap));
    maybe_open_eye_window(app, state);
}

TickOutcome tick_once(shell::ShellHandle app) {
    State& state = shell::state_lookup<State>(app);
    auto lock = state.lock();
    // Each return releases the lock through the guard's destructor if the step did not already
    // release it.
    if (!lock->running) return TickOutcome::idle;
    // The tick that finds zero ends the phase instead of counting, so a 1200-second phase takes
    // 1200 counting ticks and ends on the next one.
    if (lock->secs_remaining > 0) {
        tick_second(app, state, lock);
        return TickOutcome::counted;
    }
    end_phase(app, state, lock);
    return TickOutcome::ended_phase;
}

// ---------------------------------------------------------------- the schedule

namespace {

struct SteadyTickerClock final : TickerClock {
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(time_point deadline) override { std::this_thread::sleep_until(deadline); }
};

}  // namespace

TickerClock& steady_ticker_clock() {
    static SteadyTickerClock clock;
    return clock;
}

TickerClock::time_point next_deadline(TickerClock::time_point due, TickerClock::time_point started,
                                      std::chrono::steady_clock::duration period) {
    // With a 1 s period and a due time of 10 s, a start at 10.2 s schedules 11 s, while a start at
    // 12.5 s schedules 13.5 s instead of catching up.
    if (started - due > period) return started + period;
    return due + period;
}

std::uint64_t run_ticker(shell::ShellHandle app, const TickerOptions& options) {
    TickerClock& clock = options.clock != nullptr ? *options.clock : steady_ticker_clock();
    std::uint64_t ticks = 0;
    // The first tick falls one period after the start.
    TickerClock::time_point due = clock.now() + options.period;
    for (;;) {
        clock.sleep_until(due);
        const TickerClock::time_point started = clock.now();
        // Checked after waking and before ticking, so a stop request never runs one more tick.
        if (options.keep_going && !options.keep_going()) return ticks;
        tick_once(app);
        ++ticks;
        due = next_deadline(due, started, options.period);
    }
}

void ticker_loop(shell::ShellHandle app) {
    // Default options give the system clock, a one-second period and no keep_going.
    run_ticker(app, TickerOptions{});
    // run_ticker returns only when asked to stop, which this loop never asks.
    shell::fatal("the ticker stopped");
}

void start_ticker_thread(shell::ShellHandle app) {
    try {
        // The thread gets its own copy of the handle and is detached, so nothing ever joins it.
        std::thread(ticker_loop, app).detach();
    } catch (const std::system_error& e) {
        shell::fatal(std::string("failed to spawn thread: ") + e.what());
    }
}

}  // namespace verdalune
