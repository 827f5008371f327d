// The core's own costs, without the web engine: one counting tick, the
// record's JSON form, a "get_state" command and a daily summary.
#include <benchmark/benchmark.h>

#include <limits>
#include <memory>

#include "bench/noop_shell.h"
#include "src/commands.h"
#include "src/meters.h"
#include "src/state.h"
#include "src/state_json.h"
#include "src/summary.h"
#include "src/ticker.h"

namespace verdalune::bench {
namespace {

// A record as it stands in the afternoon of a working day: meters part drained,
// counters raised, an exercise chosen, so the JSON has its everyday length.
WellnessState afternoon() {
    WellnessState s = initial_state(system_clock());
    const std::int64_t now = system_clock().now_unix_secs();
    s.running = true;
    s.sessions_done = 7;
    s.last_blink_ts = now - 700;
    s.last_water_ts = now - 2500;
    s.last_break_ts = now - 1300;
    s.last_posture_ts = now - 1900;
    s.daily_focus_secs = 8400;
    s.daily_sessions = 7;
    s.daily_blinks = 11;
    s.daily_water = 4;
    s.daily_posture = 3;
    s.daily_health_sum = 612345.7f;
    s.daily_health_ticks = 9100;
    s.exercise = "Roll your shoulders back ten times, then look at something 20 feet away";
    update_health(s, system_clock());
    return s;
}

void BM_Tick(benchmark::State& bs) {
    auto state = std::make_shared<State>(afternoon(), system_clock());
    NoopShell shell(state, bs.range(0) != 0);
    const shell::ShellHandle app(&shell);
    {
        auto lock = state->lock();
        // Far from zero: every iteration is a counting tick, never a phase end.
        lock->secs_remaining = std::numeric_limits<std::uint32_t>::max() / 2;
        lock->total_secs = lock->secs_remaining;
    }
    for (auto _ : bs) {
        benchmark::DoNotOptimize(tick_once(app));
    }
    benchmark::DoNotOptimize(shell.bytes_sent);
}
BENCHMARK(BM_Tick)->Arg(0)->Arg(1)->ArgName("mini_visible");

void BM_SerializeState(benchmark::State& bs) {
    const WellnessState s = afternoon();
    std::string out;
    for (auto _ : bs) {
        out.clear();
        serialize_state(s, out);
        benchmark::DoNotOptimize(out.data());
    }
    bs.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_SerializeState);

void BM_GetStateCommand(benchmark::State& bs) {
    auto state = std::make_shared<State>(afternoon(), system_clock());
    NoopShell shell(state);
    const shell::ShellHandle app(&shell);
    shell::CommandCall call;
    call.name = "get_state";
    call.window_label = "main";
    for (auto _ : bs) {
        benchmark::DoNotOptimize(handle_command(app, call));
    }
    benchmark::DoNotOptimize(shell.bytes_sent);
}
BENCHMARK(BM_GetStateCommand);

void BM_DailySummary(benchmark::State& bs) {
    State state(afternoon(), system_clock());
    for (auto _ : bs) {
        const std::string json = summary_to_json(build_daily_summary(state));
        benchmark::DoNotOptimize(json.data());
    }
}
BENCHMARK(BM_DailySummary);

}  // namespace
}  // namespace verdalune::bench

BENCHMARK_MAIN();
