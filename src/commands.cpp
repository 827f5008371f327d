/*
 * Runs page commands by name against the shared wellness record and answers each call. Each
 * handler that touches the record takes the State's lock in an inner block, changes the record,
 * copies a snapshot, and leaves the block before it emits events or replies. No shell call
 * therefore runs while the record is held. Time stamps come from the clock the lock hands out, so
 * a State given another clock drives every time in this file. handle_command walks a fixed table
 * in order and runs the first entry whose name matches.
 */
#include "src/commands.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "src/meters.h"
#include "src/phases.h"
#include "src/state.h"
#include "src/state_json.h"
#include "src/summary.h"
#include "src/ticker.h"
#include "src/windows.h"

namespace verdalune {

namespace {

// Every command that touches the record: lock, change, snapshot, unlock; only
// then the shell, and the reply last.

State& state_of(shell::ShellHandle app) { return shell::state_lookup<State>(app); }

// Answers with the JSON literal null; every command whose reply carries no record uses it.
void reply_null(shell::ShellHandle app, shell::CommandCall& call) {
    app->resolve_reply(call, "null");
}

void reply_record(shell::ShellHandle app, shell::CommandCall& call, const WellnessState& snap) {
    app->resolve_reply(call, state_to_json(snap));
}

// Times move by whole seconds; a wrap (only from a corrupt stamp) stays defined.
std::int64_t shifted(std::int64_t t, std::int64_t d) {
    // Adds in unsigned 64-bit arithmetic, where overflow wraps modulo 2^64, then casts back, since
    // a signed overflow would be undefined. Example: t=1000, d=-300 gives 700.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(t) + static_cast<std::uint64_t>(d));
}

// Every phase other than work counts as a break, so a further break phase needs no change here.
bool is_break(Phase p) { return p != Phase::work; }

void get_state(shell::ShellHandle app, shell::CommandCall& call) {
    WellnessState snap;
    {
        auto lock = state_of(app).lock();
        snap = snapshot(*lock);
    }
    reply_record(app, call, snap);
}

void start(shell::ShellHandle app, shell::CommandCall& call) {
    {
        auto lock = state_of(app).lock();
        WellnessState& s = *lock;
        // Only a work phase can be started; during a break the call changes nothing and still
        // answers null.
        if (s.phase == Phase::work) {
            // A paused_at of 0 means not paused, so the shift is skipped when the record was never
            // paused or was reset.
            if (s.paused_at > 0) {
                // Time spent paused does not count against the meters.
                const std::int64_t d = shifted(lock.clock().now_unix_secs(), -s.paused_at);
                s.last_blink_ts = shifted(s.last_blink_ts, d);
                s.last_water_ts = shifted(s.last_water_ts, d);
                s.last_break_ts = shifted(s.last_break_ts, d);
                s.last_posture_ts = shifted(s.last_posture_ts, d);
                s.paused_at = 0;
            }
            s.running = true;
        }
    }
    reply_null(app, call);
}

void pause(shell::ShellHandle app, shell::CommandCall& call) {
    {
        auto lock = state_of(app).lock();
        // Pausing when not running leaves paused_at alone, so a second pause does not move the
        // stamp and lose paused time.
        if (lock->running) {
            lock->paused_at = lock.clock().now_unix_secs();
            lock->running = false;
        }
    }
    reply_null(app, call);
}

void reset(shell::ShellHandle app, shell::CommandCall& call) {
    {
        auto lock = state_of(app).lock();
        WellnessState& s = *lock;
        s.running = false;
        s.phase = Phase::work;
        s.paused_at = 0;
        // The countdown returns to the full work length in seconds from work_dur in minutes, e.g.
        // 25 gives 1500.
        s.total_secs = s.work_dur * 60u;
        s.secs_remaining = s.total_secs;
    }
    reply_null(app, call);
}

void skip(shell::ShellHandle app, shell::CommandCall& call) {
    State& state = state_of(app);
    // The phase before advancing is kept because the phase-changed payload is built from it.
    Phase old_phase;
    WellnessState snap;
    {
        auto lock = state.lock();
        old_phase = lock->phase;
        advance_phase(*lock, lock.clock());
        snap = snapshot(*lock);
    }
    // The break is announced only when the skip lands on a break, and only after the lock has been
    // released.
    if (is_break(snap.phase)) announce_break(app, state, snap);
    (void)app->emit_all("phase-changed", phase_event_payload(old_phase));
    reply_null(app, call);
}

void set_work_dur(shell::ShellHandle app, shell::CommandCall& call) {
    // Decoded before anything else: a refused argument leaves the record alone.
    auto mins = shell::decode_u32_arg(call, "mins");
    // The rejection carries the decoder's error text as the reply.
    if (!mins) {
        app->reject_reply(call, mins.error_text());
        return;
    }
    {
        auto lock = state_of(app).lock();
        WellnessState& s = *lock;
        s.work_dur = mins.value();
        // During a break only work_dur changes and the running break countdown is left alone. In
        // work the countdown restarts at the new full length, e.g. 50 minutes gives 3000 seconds,
        // and any progress is dropped.
        if (s.phase == Phase::work) {
            s.total_secs = mins.value() * 60u;
            s.secs_remaining = s.total_secs;
        }
    }
    reply_null(app, call);
}

enum class Ack { blink, water, stretch, posture };

void acknowledge(shell::ShellHandle app, shell::CommandCall& call, Ack what) {
    WellnessState snap;
    {
        auto lock = state_of(app).lock();
        WellnessState& s = *lock;
        const std::int64_t now = lock.clock().now_unix_secs();
        // Stretch moves only the break stamp and raises no daily count.
        switch (what) {
            case Ack::blink:
                s.last_blink_ts = now;
                s.daily_blinks += 1;
                break;
            case Ack::water:
                s.last_water_ts = now;
                s.daily_water += 1;
                break;
            case Ack::stretch:
                s.last_break_ts = now;
                break;
            case Ack::posture:
                s.last_posture_ts = now;
                s.daily_posture += 1;
                break;
        }
        // Rolls the day over after the count was raised: a new day starts at 0.
        update_health(s, lock.clock());
        snap = snapshot(s);
    }
    reply_record(app, call, snap);
}

void dismiss_break(shell::ShellHandle app, shell::CommandCall& call) {
    WellnessState snap;
    {
        auto lock = state_of(app).lock();
        WellnessState& s = *lock;
        // Outside a break nothing changes, but both events are still emitted with the current
        // record. After a break, the next phase starts running at once with any pause cleared.
        if (is_break(s.phase)) {
            advance_phase(s, lock.clock());
            s.paused_at = 0;
            s.running = true;
        }
        snap = snapshot(s);
    }
    // One JSON text serves both events, so they carry the same snapshot.
    const std::string payload = state_to_json(snap);
    (void)app->emit_all("phase-changed", payload);
    (void)app->emit_all("state-update", payload);
    reply_null(app, call);
}

void open_mini(shell::ShellHandle app, shell::CommandCall& call) {
    // A window error reaches the page as a rejection carrying its text.
    auto opened = open_mini_window(app);
    if (!opened) {
        app->reject_reply(call, opened.error_text());
        return;
    }
    reply_null(app, call);
}

void close_mini(shell::ShellHandle app, shell::CommandCall& call) {
    // Closing when no mini window exists is not an error; the call still gets null.
    if (auto mini = app->get_window("mini")) app->window_close(*mini);
    reply_null(app, call);
}

void open_main(shell::ShellHandle app, shell::CommandCall& call) {
    // The mini window is hidden, not closed, before the main window is shown and focused.
    if (auto mini = app->get_window("mini")) app->window_hide(*mini);
    show_and_focus(app, "main");
    reply_null(app, call);
}

void get_daily_summary(shell::ShellHandle app, shell::CommandCall& call) {
    // No lock is taken here; the State is handed whole to build_daily_summary.
    const DailySummary summary = build_daily_summary(state_of(app));
    app->resolve_reply(call, summary_to_json(summary));
}

using Command = void (*)(shell::ShellHandle, shell::CommandCall&);

struct Entry {
    std::string_view name;
    Command run;
};

// Names are matched in table order. The four ack_ lambdas capture nothing, so they convert to the
// plain function pointer Command.
constexpr Entry kCommands[] = {
    {"get_state", get_state},
    {"start", start},
    {"pause", pause},
    {"reset", reset},
    {"skip", skip},
    {"set_work_dur", set_work_dur},
    {"ack_blink",
     [](shell::ShellHandle a, shell::CommandCall& c) { acknowledge(a, c, Ack::blink); }},
    {"ack_water",
     [](shell::ShellHandle a, shell::CommandCall& c) { acknowledge(a, c, Ack::water); }},
    {"ack_stretch",
     [](shell::ShellHandle a, shell::CommandCall& c) { acknowledge(a, c, Ack::stretch); }},
    {"ack_posture",
     [](shell::ShellHandle a, shell::CommandCall& c) { acknowledge(a, c, Ack::posture); }},
    {"dismiss_break", dismiss_break},
    {"open_mini", open_mini},
    {"close_mini", close_mini},
    {"open_main", open_main},
    {"get_daily_summary", get_daily_summary},
};

}  // namespace

bool handle_command(shell::ShellHandle app, shell::CommandCall& call) {
    for (const Entry& e : kCommands) {
        // A byte-for-byte string_view comparison; the first matching entry runs and the search
        // stops.
        if (e.name == call.name) {
            e.run(app, call);
            return true;
        }
    }
    return false;
}

}  // namespace verdalune
