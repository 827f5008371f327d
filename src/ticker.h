// The ticker: once a second, while the timer runs, counts the phase down,
// recomputes the meters and pushes the record to the pages; at zero it ends
// the phase and announces the break.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "shell/shell.h"
#include "src/state.h"

namespace verdalune {

inline constexpr std::chrono::seconds tick_period_secs{1};

// ---- one tick

enum class TickOutcome { idle, counted, ended_phase };

// Looks up the State, takes its lock and runs the tick's step for it.
TickOutcome tick_once(shell::ShellHandle app);

// The two steps of a running tick. Each is entered with `lock` held on
// `state` and returns with it released; the shell is called only after that.
void tick_second(shell::ShellHandle app, State& state, State::Guard& lock);
void end_phase(shell::ShellHandle app, State& state, State::Guard& lock);

// Makes a beginning break visible: shows and focuses "main", hides "mini",
// sends "show-break" to "main", then the eye-care check. Called without the lock.
void announce_break(shell::ShellHandle app, State& state, const WellnessState& snap);

// The tray title for a countdown: minutes (at least two digits), seconds.
std::string tray_title(std::uint32_t secs_remaining);

// ---- the schedule

// The ticker's view of time, so that tests run ticks without waiting.
struct TickerClock {
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~TickerClock() = default;
    virtual time_point now() = 0;
    virtual void sleep_until(time_point deadline) = 0;
};

// The monotonic clock of the system.
TickerClock& steady_ticker_clock();

// Ticks are due one period apart, counted from the previous due time rather
// than from when a tick finished, so the cost of a tick does not stretch the
// countdown. A tick that starts more than a period after it was due (the
// machine slept, a debugger stopped the thread) starts a new schedule from
// then instead of a burst of catch-up ticks.
TickerClock::time_point next_deadline(TickerClock::time_point due, TickerClock::time_point started,
                                      std::chrono::steady_clock::duration period);

struct TickerOptions {
    TickerClock* clock = nullptr;  // nullptr: the system's monotonic clock
    std::chrono::steady_clock::duration period = tick_period_secs;
    // Asked after each wake-up, before the tick; false ends the loop. Empty: never ends.
    std::function<bool()> keep_going;
};

// Sleeps to each deadline and ticks, until keep_going says stop. Returns the
// number of ticks run.
std::uint64_t run_ticker(shell::ShellHandle app, const TickerOptions& options);

// The ticker thread's body: ticks once a second until the process ends.
[[noreturn]] void ticker_loop(shell::ShellHandle app);

// Starts ticker_loop on a detached thread; a failure to start it is fatal.
void start_ticker_thread(shell::ShellHandle app);

}  // namespace verdalune
