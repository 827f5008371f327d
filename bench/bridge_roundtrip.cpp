// Page -> core -> page: a "get_state"-like call through the shell's bridge,
// beside a bare WebKitGTK script message round trip in the same web view, and
// an event from native code to a page handler and back. 10,000 sequential
// calls each; every interval is taken on the native side between one call's
// arrival and the next one's, which the page sends as soon as it has the
// previous reply. Reported as Google Benchmark figures with the median and
// the 99th percentile as counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bridge_common.h"
#include "shell/gtk/window.h"

namespace {

namespace bench = verdalune::bench;
using Clock = std::chrono::steady_clock;
// Each timed run makes kCalls + 1 calls, giving exactly kCalls intervals between arrivals.
constexpr int kCalls = 10000;

// About the size and shape of the state record.
constexpr const char* kState =
    R"({"phase":"work","secs_remaining":1199,"total_secs":1200,"running":true,"work_dur":20,)"
    R"("short_break":5,"long_break":10,"sessions_done":3,"sessions_until_long":4,)"
    R"("eye_health":97.5,"water_health":88.25,"posture_health":91.0,"focus_health":100.0,)"
    R"("degradation":7.75,"health":92.25,"last_blink_ts":1765951200,"last_water_ts":1765950000,)"
    R"("last_break_ts":1765949000,"last_posture_ts":1765950600,"daily_date":"2025-12-17",)"
    R"("daily_focus_secs":3600,"daily_sessions":3,"daily_blinks":12,"daily_water":4,)"
    R"("daily_posture":6,"daily_health_sum":331200.0,"daily_health_ticks":3600,)"
    R"("exercise":"Roll your shoulders back five times","paused_at":0})";

// Arrival times of one kind of call on the native side; n arrivals give n - 1 intervals, so one or
// no arrival gives none.
struct Series {
    std::vector<Clock::time_point> arrivals;
    std::vector<double> intervals_us() const {
        std::vector<double> out;
        for (std::size_t i = 1; i < arrivals.size(); ++i) {
            out.push_back(
                std::chrono::duration<double, std::micro>(arrivals[i] - arrivals[i - 1]).count());
        }
        return out;
    }
};

// Filled by the handlers during measure and read in main afterwards; the warm-up's arrivals are
// cleared before the timed runs.
Series bridge_calls;
Series bare_calls;
Series event_calls;

// Takes the vector by value, so sorting leaves the caller's samples in order. The index is p times
// the last index, rounded: for 10,000 samples the median is element 5000 (4999.5 rounded up) and p
// = 0.99 gives element 9899.
double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

// Feeds the recorded intervals, in seconds, to Google Benchmark as manual iteration times, one per
// iteration; the iteration count equals the sample count, so each sample is used once and the
// modulo only wraps if more iterations run. The counters come from the full sample set rather than
// the benchmark's own statistics.
void report(benchmark::State& state, const std::vector<double>& samples) {
    std::size_t i = 0;
    for (auto _ : state) {
        state.SetIterationTime(samples[i % samples.size()] / 1e6);
        ++i;
    }
    state.counters["median_us"] = percentile(samples, 0.5);
    state.counters["p99_us"] = percentile(samples, 0.99);
    state.counters["samples"] = static_cast<double>(samples.size());
}

// Answers with the state wrapped as {"ok": ...}, sent as a JS string that the page parses itself;
// the envelope is static, built once, so its cost stays out of the intervals. Returning TRUE tells
// WebKit the message was handled and replied to.
gboolean on_bare(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                 gpointer) {
    bare_calls.arrivals.push_back(Clock::now());
    static const std::string kEnvelope = std::string("{\"ok\":") + kState + "}";
    JSCValue* answer = jsc_value_new_string(jsc_value_get_context(value), kEnvelope.c_str());
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

bool measure() {
    auto app = bench::make_app(
        {{"/index.html", "<!doctype html><meta charset=utf-8><title>bench</title><p>bench</p>"}},
        [](shell::ShellHandle shell, shell::CommandCall& call) {
            // The arrival is stamped before the reply, so each interval spans the reply, the
            // page's handling of it and its next call.
            if (call.name == "get_state") {
                bridge_calls.arrivals.push_back(Clock::now());
                shell->resolve_reply(call, kState);
                return true;
            }
            if (call.name == "next") {
                event_calls.arrivals.push_back(Clock::now());
                // A refused event would leave the page waiting: the run then
                // ends as incomplete, with the reason here.
                if (auto sent = shell->emit_all("tick", kState); !sent) {
                    std::fprintf(stderr, "bench_bridge: %s\n", sent.error_text().c_str());
                    shell->reject_reply(call, sent.error_text());
                    return true;
                }
                shell->resolve_reply(call, "null");
                return true;
            }
            // Any other command name is reported as not handled here.
            return false;
        });
    if (!app || !bench::open_window(*app, "main", "index.html", 420, 600)) return false;
    shell::gtk::WindowRecord* w = shell::gtk::find_window(*app, "main");
    // Registered on the main window's content manager in the default script world, after the
    // bridge is ready, so the page can reach window.webkit.messageHandlers.bare.
    webkit_user_content_manager_register_script_message_handler_with_reply(w->content.get(), "bare",
                                                                           nullptr);
    g_signal_connect(w->content.get(), "script-message-with-reply-received::bare",
                     G_CALLBACK(on_bare), nullptr);
    const std::string n = std::to_string(kCalls + 1);

    // Warm both paths first, so the engine's first-call costs stay out.
    bool ok = bench::run_js(w->view, R"(
        for (let i = 0; i < 500; i++) {
            await window.__VL_BRIDGE__.invoke('get_state', {});
            await window.webkit.messageHandlers.bare.postMessage({ cmd: 'get_state', args: {} });
        }
        return true;)")
                  .has_value();
    // Event arrivals need no clearing: the warm-up sends no "next" call.
    bridge_calls.arrivals.clear();
    bare_calls.arrivals.clear();
    ok = ok &&
         bench::run_js(w->view, "for (let i = 0; i < " + n +
                                    "; i++) await window.__VL_BRIDGE__.invoke('get_state', {});"
                                    "return true;")
             .has_value();
    // JSON.parse makes the bare path decode its reply too, rather than only receive a string.
    ok = ok &&
         bench::run_js(w->view, "for (let i = 0; i < " + n +
                                    "; i++) JSON.parse(await window.webkit.messageHandlers.bare"
                                    ".postMessage({ cmd: 'get_state', args: {} }));"
                                    "return true;")
             .has_value();
    // Each event's handler asks for the next one.
    ok = ok && bench::run_js(w->view, R"(
        const b = window.__VL_BRIDGE__;
        let left = )" + n + R"(;
        await new Promise((resolve) => {
            const handler = b.callback((e) => {
                if (e.payload.secs_remaining !== 1199) throw new Error('payload');
                if (--left === 0) resolve(); else b.invoke('next', {});
            });
            b.invoke('plugin:event|listen', { event: 'tick', target: { kind: 'Any' }, handler })
                .then(() => b.invoke('next', {}));
        });
        return true;)")
                   .has_value();
    // Closes the application before the figures are reported.
    shell::gtk::close_app(app);
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    // Runs before benchmark::Initialize, which removes the flags it knows from argv, so a re-run
    // under xvfb-run gets the full command line.
    if (!bench::ensure_display(argc, argv)) {
        std::fprintf(stderr, "bench_bridge needs a display (or xvfb-run on PATH)\n");
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    if (!measure()) {
        std::fprintf(stderr, "bench_bridge: the measurement did not complete\n");
        return 1;
    }
    // Intervals are taken once, after the run; the lambdas below hold them by reference, and they
    // live in this scope until the benchmarks have run.
    const auto bridge = bridge_calls.intervals_us();
    const auto bare = bare_calls.intervals_us();
    const auto events = event_calls.intervals_us();
    // Manual time with a fixed iteration count reports the recorded intervals instead of timing
    // the lambda, in microseconds.
    benchmark::RegisterBenchmark("BM_BridgeGetStateRoundTrip",
                                 [&](benchmark::State& s) { report(s, bridge); })
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(bridge.size()))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_BareWebKitMessageRoundTrip",
                                 [&](benchmark::State& s) { report(s, bare); })
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(bare.size()))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("BM_EventToPageHandlerAndBack",
                                 [&](benchmark::State& s) { report(s, events); })
        ->UseManualTime()
        ->Iterations(static_cast<benchmark::IterationCount>(events.size()))
        ->Unit(benchmark::kMicrosecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
