// What the engine's compositing costs here: our shell showing a page whose
// 196 px ring runs a 0.9 s stroke-dashoffset transition every second (the main
// page's timer ring), with the engine's default acceleration policy and with
// compositing off. CPU is per cent of one core over the process tree (the
// program, its web and network processes); memory is PSS summed over it.
//
//   vl_compositing_probe [--runs 3] [--seconds 20]   (alternates the policies)
//   vl_compositing_probe --policy default|never [--seconds 20]   (one run)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "bridge_common.h"
#include "shell/gtk/window.h"
#include "tests/support/processes.h"

namespace {

namespace bench = verdalune::bench;
namespace testkit = verdalune::testkit;

constexpr const char* kRingPage = R"HTML(<!doctype html>
<html><head><meta charset="utf-8"><title>ring</title><style>
  body { margin: 0; background: #141418; display: grid; place-items: center; height: 100vh; }
  #ring { transition: stroke-dashoffset 0.9s linear; }
  #time { font: 600 40px sans-serif; fill: #eee; }
</style></head><body>
<svg width="196" height="196" viewBox="0 0 196 196">
  <circle cx="98" cy="98" r="88" fill="none" stroke="#2a2a30" stroke-width="10"/>
  <circle id="ring" cx="98" cy="98" r="88" fill="none" stroke="#ff5c3a" stroke-width="10"
          stroke-linecap="round" stroke-dasharray="552.92" stroke-dashoffset="0"
          transform="rotate(-90 98 98)"/>
  <text id="time" x="98" y="112" text-anchor="middle">20:00</text>
</svg>
<script>
  let left = 1200;
  setInterval(() => {
    left = left > 0 ? left - 1 : 1200;
    document.getElementById('ring').style.strokeDashoffset = String(552.92 * (1 - left / 1200));
    const m = String(Math.floor(left / 60)).padStart(2, '0');
    document.getElementById('time').textContent = m + ':' + String(left % 60).padStart(2, '0');
  }, 1000);
</script></body></html>)HTML";

int run_one(const std::string& policy, int seconds) {
    auto app = bench::make_app({{"/index.html", kRingPage}}, {});
    if (!app) return 1;
    if (policy == "never") {
        webkit_settings_set_hardware_acceleration_policy(app->web_settings.get(),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    } else {
        // What a fresh WebKitSettings holds.
        WebKitSettings* fresh = webkit_settings_new();
        webkit_settings_set_hardware_acceleration_policy(
            app->web_settings.get(), webkit_settings_get_hardware_acceleration_policy(fresh));
        g_object_unref(fresh);
    }
    if (!bench::open_window(*app, "main", "index.html", 420, 600)) return 1;
    bench::pump_until([] { return false; }, std::chrono::seconds(3));  // settle

    const auto pids = testkit::process_tree(getpid());
    std::map<pid_t, long> before;
    for (pid_t pid : pids) before[pid] = testkit::cpu_ticks(pid);
    const auto t0 = std::chrono::steady_clock::now();
    bench::pump_until([] { return false; }, std::chrono::seconds(seconds));
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    long ticks = 0;
    double pss = 0;
    for (pid_t pid : testkit::process_tree(getpid())) {
        ticks += testkit::cpu_ticks(pid) - (before.count(pid) ? before[pid] : 0);
        pss += testkit::process_memory(pid).pss_mb;
    }
    const double cpu =
        100.0 * static_cast<double>(ticks) / static_cast<double>(sysconf(_SC_CLK_TCK)) / wall;
    std::printf("{\"policy\":\"%s\",\"cpu_percent\":%.1f,\"pss_mb\":%.1f,\"processes\":%zu}\n",
                policy.c_str(), cpu, pss, pids.size());
    std::fflush(stdout);
    _exit(0);  // the measurement is out; no teardown to wait for
}

}  // namespace

int main(int argc, char** argv) {
    std::string policy;
    int seconds = 20;
    int runs = 3;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--policy")) policy = argv[i + 1];
        if (!std::strcmp(argv[i], "--seconds")) seconds = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--runs")) runs = std::atoi(argv[i + 1]);
    }
    if (!policy.empty()) {
        if (!bench::ensure_display(argc, argv)) return 1;
        return run_one(policy, seconds);
    }
    // Alternate the policies, each in a fresh process, so drift of a shared
    // machine hits both alike.
    for (int r = 0; r < runs; ++r) {
        for (const char* p : {"default", "never"}) {
            const std::string cmd = std::string("xvfb-run -a dbus-run-session -- ") + argv[0] +
                                    " --policy " + p + " --seconds " + std::to_string(seconds);
            if (std::system(cmd.c_str()) != 0)
                std::fprintf(stderr, "run failed: %s\n", cmd.c_str());
        }
    }
    return 0;
}
