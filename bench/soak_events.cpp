// Soak: the real pages (main and mini) in our shell with the real core behind
// them, driven far faster than the program ever runs: the ticker's step many
// times a second, a one-minute work phase so that breaks come every few
// seconds, each break dismissed soon after it is announced, the windows
// swapped between main and mini at each cycle, and the eye-care window opened
// and closed again every third session. Every counting step sends
// "state-update" to both pages, and each phase change "phase-changed" and
// "show-break", after which the pages fetch the record through the bridge.
//
// It reports the resident (RSS) and proportional (PSS) memory of the whole
// process tree (this process and the web and network processes it starts)
// after a warm-up and then at intervals to the end, and the pages' DOM sizes,
// as a markdown section for bench/RESULTS.md. Not a test: it takes minutes.
//
//   soak_events [--seconds 180] [--warmup 30] [--rate 100] [--sample 15]
#include <gtk/gtk.h>
#include <malloc.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bridge_common.h"
#include "shell/gtk/app.h"
#include "shell/gtk/window.h"
#include "src/commands.h"
#include "src/context/build_context.h"
#include "src/state.h"
#include "src/ticker.h"
#include "src/windows.h"
#include "tests/support/processes.h"

namespace {

namespace bench = verdalune::bench;
namespace testkit = verdalune::testkit;
using Clock = std::chrono::steady_clock;

struct Options {
    int seconds = 180;
    int warmup = 30;
    int rate = 100;  // ticker steps a second; the program makes one
    int sample = 15;
    // What the drive does besides the steps; each can be turned off to find
    // which part of it a growth comes from.
    bool breaks = true;     // off: a work phase that never ends
    bool swap = true;       // off: main and mini stay as they are
    bool close_eye = true;  // off: the first eye-care window stays open
};

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string key = argv[i];
        const int value = std::atoi(argv[i + 1]);
        if (key == "--seconds")
            o.seconds = value;
        else if (key == "--warmup")
            o.warmup = value;
        else if (key == "--rate")
            o.rate = value;
        else if (key == "--sample")
            o.sample = value;
        else if (key == "--breaks")
            o.breaks = value != 0;
        else if (key == "--swap")
            o.swap = value != 0;
        else if (key == "--close-eye")
            o.close_eye = value != 0;
    }
    return o;
}

// ---------------------------------------------------------------- memory

struct Sample {
    double at_s = 0;
    double rss_mb = 0;
    double pss_mb = 0;
    std::map<std::string, double> pss_by_kind;
    std::map<std::string, double> rss_by_kind;
    int processes = 0;
};

Sample sample_now(double at_s) {
    Sample s;
    s.at_s = at_s;
    // This process and every process below it; one that has ended has no memory.
    for (pid_t pid : testkit::process_tree(getpid())) {
        const testkit::ProcessMemory m = testkit::process_memory(pid);
        if (m.rss_mb <= 0) continue;
        const std::string name = testkit::process_name(pid);
        s.rss_mb += m.rss_mb;
        s.pss_mb += m.pss_mb;
        s.pss_by_kind[name] += m.pss_mb;
        s.rss_by_kind[name] += m.rss_mb;
        ++s.processes;
    }
    return s;
}

// Least-squares slope of PSS over time, MB a minute.
double slope_mb_per_min(const std::vector<Sample>& samples) {
    const double n = static_cast<double>(samples.size());
    if (n < 2) return 0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (const Sample& s : samples) {
        sx += s.at_s;
        sy += s.pss_mb;
        sxx += s.at_s * s.at_s;
        sxy += s.at_s * s.pss_mb;
    }
    const double d = n * sxx - sx * sx;
    return d == 0 ? 0 : (n * sxy - sx * sy) / d * 60.0;
}

// ---------------------------------------------------------------- the drive

struct Drive {
    Options options;
    std::shared_ptr<shell::gtk::App> app;
    std::shared_ptr<verdalune::State> state;
    long steps = 0;
    long counting_steps = 0;
    long cycles = 0;
    long eye_windows = 0;
    int break_steps = 0;
};

void command(Drive& d, const char* name, const char* args = "{}") {
    shell::CommandCall call;
    call.name = name;
    call.args_json = args;
    call.window_label = "main";
    call.respond = [](bool, std::string) {};
    verdalune::handle_command(d.app->handle(), call);
}

// One step of the drive: the ticker's step, then the user's part.
void step(Drive& d) {
    const auto outcome = verdalune::tick_once(d.app->handle());
    ++d.steps;
    if (outcome == verdalune::TickOutcome::counted) ++d.counting_steps;
    verdalune::WellnessState s = *d.state->lock();
    if (s.phase == verdalune::Phase::work) return;
    // A break: dismissed a little after its announcement, as the overlay's
    // button would, then the other window is brought up.
    if (++d.break_steps < 20) return;
    d.break_steps = 0;
    ++d.cycles;
    if (auto eye = d.app->handle()->get_window("eye"); eye && d.options.close_eye) {
        ++d.eye_windows;
        d.app->handle()->window_close(*eye);
    }
    command(d, "dismiss_break");
    if (d.options.swap) command(d, d.cycles % 2 ? "open_mini" : "open_main");
}

std::optional<std::string> page(Drive& d, const char* label, const std::string& body) {
    shell::gtk::WindowRecord* w = shell::gtk::find_window(*d.app, label);
    if (!w || !w->view) return std::nullopt;
    return bench::run_js(w->view, body, std::chrono::seconds(30));
}

// A second "state-update" subscription in the page that only counts.
constexpr const char* kCountUpdates = R"(
    window.__soakUpdates = 0;
    const b = window.__VL_BRIDGE__;
    const id = b.callback(() => { window.__soakUpdates += 1; });
    await b.invoke('plugin:event|listen', { event: 'state-update', target: { kind: 'Any' }, handler: id });
    return true;)";
constexpr const char* kPageFigures =
    "return { nodes: document.getElementsByTagName('*').length, updates: window.__soakUpdates };";

std::string fmt(double v, int digits = 1) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", digits, v);
    return buf;
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    if (!bench::ensure_display(argc, argv)) {
        std::fprintf(stderr, "no display\n");
        return 1;
    }

    Drive d;
    d.options = o;
    d.state = std::make_shared<verdalune::State>(verdalune::system_clock());
    shell::AppBuilder builder;
    builder.state = d.state;
    builder.state_type = std::type_index(typeid(verdalune::State));
    builder.invoke_handler = [](shell::ShellHandle app, shell::CommandCall& call) {
        return verdalune::handle_command(app, call);
    };
    builder.window_event_hook = verdalune::on_main_close;
    auto context = verdalune::build_context(verdalune::embedded_asset_store());
    if (!context) {
        std::fprintf(stderr, "%s\n", context.error_text().c_str());
        return 1;
    }
    shell::gtk::Seams seams;
    seams.watch_resume = false;
    auto app = shell::gtk::build_app(std::move(builder), std::move(context.value()), seams);
    if (!app) {
        std::fprintf(stderr, "cannot build the application: %s\n", app.error_text().c_str());
        return 1;
    }
    d.app = app.value();
    // The configured main window, then the mini window as "open_mini" makes it.
    if (auto st = shell::gtk::start_app(*d.app); !st) {
        std::fprintf(stderr, "%s\n", st.error_text().c_str());
        return 1;
    }
    command(d, "open_mini");
    for (const char* label : {"main", "mini"}) {
        const bool ready = bench::pump_until(
            [&] {
                auto r = page(d, label,
                              "return document.readyState === 'complete' && "
                              "document.getElementsByTagName('*').length > 10;");
                return r == "true";
            },
            std::chrono::seconds(60));
        if (!ready || page(d, label, kCountUpdates) != "true") {
            std::fprintf(stderr, "the %s page did not come up\n", label);
            return 1;
        }
    }
    command(d, "set_work_dur", o.breaks ? R"({"mins":1})" : R"({"mins":100000})");
    command(d, "start");

    const auto period = std::chrono::microseconds(1'000'000 / std::max(1, o.rate));
    const auto start = Clock::now();
    auto next_step = start;
    auto next_sample = start + std::chrono::seconds(o.warmup);
    const auto end = next_sample + std::chrono::seconds(o.seconds);
    std::vector<Sample> samples;
    std::string nodes_start;
    while (Clock::now() < end) {
        const auto now = Clock::now();
        if (now >= next_step) {
            step(d);
            next_step += period;
            // Behind by more than a period: the loop is saturated; go on from now.
            if (now - next_step > period) next_step = now + period;
        }
        if (now >= next_sample) {
            const double at = std::chrono::duration<double>(now - start).count() - o.warmup;
            samples.push_back(sample_now(at));
            if (samples.size() == 1) {
                nodes_start = page(d, "main", kPageFigures).value_or("?") + " / " +
                              page(d, "mini", kPageFigures).value_or("?");
            }
            const auto& k = samples.back().pss_by_kind;
            std::fprintf(stderr, "%6.0f s  RSS %7.1f MB  PSS %7.1f MB  (%d processes)  ", at,
                         samples.back().rss_mb, samples.back().pss_mb, samples.back().processes);
            for (const auto& [name, pss] : k) {
                std::fprintf(stderr, "%s %.1f/%.1f  ", name.c_str(),
                             samples.back().rss_by_kind[name], pss);
            }
            std::fprintf(stderr, "malloc in use %.1f MB\n",
                         static_cast<double>(mallinfo2().uordblks) / 1048576.0);
            next_sample += std::chrono::seconds(o.sample);
        }
        while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
        if (Clock::now() < next_step) g_usleep(200);
    }
    const double ran = std::chrono::duration<double>(Clock::now() - start).count();
    samples.push_back(sample_now(ran - o.warmup));
    const std::string nodes_end = page(d, "main", kPageFigures).value_or("?") + " / " +
                                  page(d, "mini", kPageFigures).value_or("?");

    const Sample& first = samples.front();
    const Sample& last = samples.back();
    std::vector<Sample> second_half(samples.begin() + static_cast<long>(samples.size() / 2),
                                    samples.end());
    std::printf("## Soak\n\n");
    std::printf(
        "`soak_events --seconds %d --warmup %d --rate %d --sample %d` (bench/soak_events.cpp): "
        "the real main and mini pages in our shell with the real core, the ticker's step run "
        "%d times a second (the program runs it once), a one-minute work phase, each break "
        "dismissed 20 steps after it began, main and mini swapped at every cycle, the eye-care "
        "window opened and closed every third session. Memory is summed over the process tree "
        "(this process, the web processes and the network process) from "
        "`/proc/<pid>/smaps_rollup`, first after %d s of warm-up.\n\n",
        o.seconds, o.warmup, o.rate, o.sample, o.rate, o.warmup);
    std::printf(
        "Drive: %ld steps in %.0f s (%.0f a second), %ld counting (each a "
        "\"state-update\" to both pages), %ld break cycles, %ld eye-care windows "
        "opened and closed.\n\n",
        d.steps, ran, static_cast<double>(d.steps) / ran, d.counting_steps, d.cycles,
        d.eye_windows);
    std::printf(
        "| time after warm-up (s) | RSS (MB) | PSS (MB) | processes |\n|---:|---:|---:|---:|\n");
    for (const Sample& s : samples) {
        std::printf("| %.0f | %s | %s | %d |\n", s.at_s, fmt(s.rss_mb).c_str(),
                    fmt(s.pss_mb).c_str(), s.processes);
    }
    std::printf(
        "\nBy process at the start and the end (MB):\n\n"
        "| process | RSS start | RSS end | PSS start | PSS end |\n|---|---:|---:|---:|---:|\n");
    std::map<std::string, std::array<double, 4>> kinds;
    for (const auto& [k, v] : first.rss_by_kind) kinds[k][0] = v;
    for (const auto& [k, v] : last.rss_by_kind) kinds[k][1] = v;
    for (const auto& [k, v] : first.pss_by_kind) kinds[k][2] = v;
    for (const auto& [k, v] : last.pss_by_kind) kinds[k][3] = v;
    for (const auto& [k, v] : kinds) {
        std::printf("| %s | %s | %s | %s | %s |\n", k.c_str(), fmt(v[0]).c_str(), fmt(v[1]).c_str(),
                    fmt(v[2]).c_str(), fmt(v[3]).c_str());
    }
    std::printf(
        "\nStart → end: RSS %s → %s MB (%+.1f), PSS %s → %s MB (%+.1f); PSS trend over "
        "the second half %+.2f MB a minute. Page elements and \"state-update\" "
        "deliveries counted by an extra subscription (main / mini): %s at the start, %s "
        "at the end.\n",
        fmt(first.rss_mb).c_str(), fmt(last.rss_mb).c_str(), last.rss_mb - first.rss_mb,
        fmt(first.pss_mb).c_str(), fmt(last.pss_mb).c_str(), last.pss_mb - first.pss_mb,
        slope_mb_per_min(second_half), nodes_start.c_str(), nodes_end.c_str());
    shell::gtk::close_app(d.app);
    return 0;
}
