#!/usr/bin/python3
"""Resource benchmark: the program against a bare WebKitGTK window, on this
machine, in one run. Not part of the tests; it takes about a quarter of an hour.

    bench/measure_resources.py --build build/main [--runs 5] [--window 30]
                               [--out bench/RESULTS.md]

Each run starts the subject on its own Xvfb screen and private session bus
(with a fake tray watcher) and measures:
  - start-up: from spawning the process to the first frame of its window that
    shows page content (the focus colour of the ring / the bare page's block);
  - memory at the end of the idle window: PSS and USS summed over the process
    tree (the program and its web and network processes), processes, threads;
  - CPU per cent of one core over the tree (the scheduler's run time of every
    thread) in each state a user leaves the program in (STATES below), which
    one run of the program passes through in turn; the bare window idle.
Runs of the subjects alternate, so drift of the machine hits all alike; each
figure is the median over the runs, with the spread. Then the core's Google
Benchmark figures (and the bridge's, when its benchmark is built) are run and
everything is written to the results file.

    --json FILE      also writes the raw runs to FILE
    --before FILE    the raw runs of an earlier measurement (its --json), shown
                     beside the states as "before"; --before-label says what
                     it measured"""

import argparse
import datetime
import json
import os
import platform
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

import images  # noqa: E402
from driver import (App, BREAK_BACKDROP, BREAK_GREEN, MAIN_SIZE, MINI_DX, SKIP_DX,  # noqa: E402
                    SUMMARY_DX)
from session import (Session, proc_stat, descendants, memory_of, memory_of_tree,  # noqa: E402
                     process_tree_stats, wait_until)
from tray import Bus  # noqa: E402
from x11 import Display, windows_of  # noqa: E402

FIRST_FRAME_MARKS = (b"\x44\x64\xff", b"\x3a\x5c\xff")  # #ff6444, #ff5c3a as B, G, R
NOTES = "\n## Notes\n"  # from here on RESULTS.md is written by hand
SETTLE = 3.0  # seconds after a step (the timer started, the mini window opened)
# The idle window opens later: the main page makes its one update check three
# seconds after it is ready, a start-up cost that idle should not carry.
IDLE_SETTLE = 8.0

# The states a user leaves the program in, in the order one run of the program
# passes through them: key, short name, description, target (per cent of one
# core, or "bare": at most the bare window's idle figure).
STATES = (
    ("stopped", "stopped", "stopped (timer not running), main window visible", "bare"),
    ("counting_main", "main", "counting, main window visible", 3.0),
    ("counting_hidden", "hidden", "counting, every window hidden (main closed to the tray)", 1.0),
    ("counting_mini", "mini", "counting, only the mini window visible", 3.0),
    ("break_overlay", "break", "break overlay shown (the page counts the break)", 2.0),
    ("summary", "summary", "counting, summary overlay open", 3.0),
    ("eye_care", "eye-care", "counting, main window and eye-care window (a second main page) open",
     3.0),
)
EYE_TITLE = "Verdalune \u2014 Daily Eye Care"
# The break overlay's start button, dimmed (35 %) over the overlay's backdrop
# while the break runs, and the outline of "Skip break" under it.
START_DIMMED = (25, 100, 71)
SKIP_OUTLINE = (44, 52, 48)


def first_frame(display, proc, title, timeout=60):
    """Seconds from spawn until a window of proc titled `title` shows page content."""
    def drawn():
        if proc.poll() is not None:
            raise RuntimeError("%s ended with code %s before drawing" % (title, proc.returncode))
        for w in windows_of(display, proc.pid):
            if w.title == title and w.mapped:
                px = display.pixels(w.id, w.width, w.height)
                if px is not None and any(m in px.raw for m in FIRST_FRAME_MARKS):
                    return w
        return None
    return wait_until(drawn, timeout, title + "'s first frame", interval=0.005)


def cpu_ns(pid):
    """Time on a CPU of each live thread of pid, in nanoseconds, by thread id,
    from the scheduler's own accounting (exact, unlike the 10 ms ticks of
    /proc/pid/stat). None when the process is gone."""
    out = {}
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return None
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                out[int(tid)] = int(f.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
    return out


def cpu_window(root, seconds, also=()):
    """CPU per cent of one core used by the tree under root over `seconds`,
    with the share of each process kind and of the extra pids in `also`."""
    def per_process():
        out = {}
        for pid in descendants(root):
            st, ns = proc_stat(pid), cpu_ns(pid)
            if st is not None and ns is not None:
                out[(pid, st["comm"])] = ns
        for name, pid in also:
            ns = cpu_ns(pid)
            if ns is not None:
                out[(pid, name)] = ns
        return out
    before, t0 = per_process(), time.monotonic()
    end = t0 + seconds
    while time.monotonic() < end:
        time.sleep(min(1.0, end - time.monotonic()))
    after, elapsed = per_process(), time.monotonic() - t0
    shares = {}
    for key, threads in after.items():
        # A thread that ended inside the window takes its time with it; one
        # that began inside it counts from zero.
        old = before.get(key, {})
        delta = sum(ns - old.get(tid, 0) for tid, ns in threads.items())
        shares[key[1]] = shares.get(key[1], 0.0) + delta / 1e9 / elapsed * 100
    tree = sum(v for k, v in shares.items() if k not in dict(also))
    return tree, shares


def other_web_processes(root):
    """Web-engine processes on the machine outside our tree: they share library
    pages with ours and so lower our PSS and USS while they run."""
    ours = set(descendants(root))
    n = 0
    for pid in os.listdir("/proc"):
        if pid.isdigit() and int(pid) not in ours:
            st = proc_stat(int(pid))
            if st is not None and st["comm"].startswith("WebKit"):
                n += 1
    return n


def memory(root):
    pss, uss = memory_of_tree(root)
    st = process_tree_stats(root)
    per = {}
    for pid in descendants(root):
        p, _ = memory_of(pid)
        s = proc_stat(pid)
        if s is not None:
            per[s["comm"]] = per.get(s["comm"], 0) + p
    return {"pss_mb": pss / 1024, "uss_mb": uss / 1024, "processes": st["processes"],
            "threads": st["threads"], "pss_by_process_mb": {k: v / 1024 for k, v in per.items()},
            "other_web_processes": other_web_processes(root)}


def settle():
    """Lets what a step set off (a page load, the first transitions) finish
    before a window opens, so that the window measures the steady state."""
    start = time.monotonic()
    wait_until(lambda: time.monotonic() - start >= SETTLE, SETTLE + 1, "settling")


def break_overlay(app):
    """The main window's picture while the break overlay covers it, or None."""
    px = app.capture(app.main_id)
    if px is None:
        return None
    backdrop = images.count_colour(px, BREAK_BACKDROP, 2)
    green = images.count_colour(px, BREAK_GREEN, 20)
    return px if backdrop > px.width * px.height // 2 and green > 200 else None


def skip_break(app):
    """Presses the overlay's "Skip break", the outlined button under the start
    button, found on the window's picture; returns once the overlay is gone."""
    px = wait_until(lambda: break_overlay(app), 10, "the break overlay")
    x = px.width // 2 - 120  # inside both buttons, clear of their text
    start = [y for y in range(px.height)
             if images.near(px.rgb(x, y), START_DIMMED, 14) or
             images.near(px.rgb(x, y), BREAK_GREEN, 14)]
    assert start, "no start button on the break overlay"
    outline = [y for y in range(max(start) + 1, px.height)
               if images.near(px.rgb(x, y), SKIP_OUTLINE, 12)]
    assert len(outline) >= 2, "no \"Skip break\" under the start button"
    app.click(app.main_id, px.width // 2, (outline[0] + outline[-1]) // 2)
    wait_until(lambda: break_overlay(app) is None, 5, "the break overlay to close")


def skip_into_break(app):
    app.wait_page_drawn()
    app.click_control(SKIP_DX)
    wait_until(lambda: break_overlay(app), 10, "the break overlay")


def eye_window(app):
    for w in windows_of(app.display, app.proc.pid):
        if w.title == EYE_TITLE and w.mapped:
            return w
    return None


def run_program(program, window):
    """One run through every state of STATES: CPU and its shares by process
    for each, memory in the first and with the mini window created."""
    session = Session().start()
    bus = Bus(session.bus_address)
    try:
        session.start_watcher()
        wait_until(lambda: bus.has_owner("org.kde.StatusNotifierWatcher"), 10, "the watcher")
        display = Display(session.display)
        t0 = time.monotonic()
        app = App(session, program, bus, "program")
        first = first_frame(display, app.proc, "Verdalune")
        startup = time.monotonic() - t0
        app.main_id = first.id
        app.wait_items(2)
        app.wait_page_drawn()
        wait_until(lambda: time.monotonic() - t0 >= startup + IDLE_SETTLE, IDLE_SETTLE + 1,
                   "settling")
        xvfb = (("Xvfb", session.xvfb.pid),)
        cpu, shares = {}, {}

        def measure(state):
            cpu[state], shares[state] = cpu_window(app.proc.pid, window, xvfb)

        measure("stopped")
        mem = memory(app.proc.pid)

        app.menu_click("Pause / Resume")
        wait_until(lambda: app.title() not in ("", None), 5, "the countdown to start")
        settle()
        measure("counting_main")

        app.close_request(app.main_id)
        wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
        settle()
        measure("counting_hidden")

        app.menu_click("Show Verdalune")
        wait_until(lambda: app.mapped(app.main_id), 5, "the main window")
        app.wait_page_drawn()
        app.click_control(MINI_DX)
        wait_until(app.find_mini, 10, "the mini window")
        wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
        # The mini page loads in these first moments; the window measures it running.
        settle()
        measure("counting_mini")
        mem_running = memory(app.proc.pid)

        # A skip into the first break: the core stops, the page counts the break.
        app.menu_click("Show Verdalune")
        wait_until(lambda: app.mapped(app.main_id), 5, "the main window")
        skip_into_break(app)
        settle()
        measure("break_overlay")

        skip_break(app)
        app.wait_page_drawn()
        app.click_control(SUMMARY_DX)
        wait_until(lambda: app.play_button() is None, 5, "the summary overlay")
        settle()
        measure("summary")

        # The third session's break opens the eye-care window, centred over the
        # main one: it is moved aside so that the overlay's button can be pressed.
        app.click(app.main_id, 8, MAIN_SIZE[1] - 8)
        wait_until(app.play_button, 5, "the page after closing the summary")
        skip_into_break(app)
        skip_break(app)
        app.wait_page_drawn()
        app.click_control(SKIP_DX)
        eye = wait_until(lambda: eye_window(app), 10, "the eye-care window")
        subprocess.run(["xdotool", "windowmove", str(eye.id), "0", "0"], env=session.env(),
                       check=True)
        wait_until(lambda: (lambda w: w and (w.x, w.y) == (0, 0))(eye_window(app)), 5,
                   "the eye-care window to move")
        skip_break(app)
        app.wait_page_drawn()
        # The eye-care page makes its update check a few seconds after it loads.
        start = time.monotonic()
        wait_until(lambda: time.monotonic() - start >= IDLE_SETTLE, IDLE_SETTLE + 1, "settling")
        measure("eye_care")

        app.menu_click("Quit", wait_reply=False)
        wait_until(lambda: app.proc.poll() is not None, 10, "the program to quit")
        app.close()
        display.close()
        return {"startup_s": startup, "cpu": cpu, "shares": shares, **mem,
                "pss_mb_running_mini": mem_running["pss_mb"]}
    finally:
        bus.close()
        session.close()


def run_bare(bare, window, args=()):
    session = Session().start()
    try:
        display = Display(session.display)
        t0 = time.monotonic()
        proc = session.spawn([bare, *args], "bare")
        first_frame(display, proc, "bare")
        startup = time.monotonic() - t0
        wait_until(lambda: time.monotonic() - t0 >= startup + IDLE_SETTLE, IDLE_SETTLE + 1,
                   "settling")
        idle, shares = cpu_window(proc.pid, window, (("Xvfb", session.xvfb.pid),))
        mem = memory(proc.pid)
        display.close()
        return {"startup_s": startup, "cpu_idle": idle, **mem, "shares": {"idle": shares}}
    finally:
        session.close()


# ---------------------------------------------------------------- medians

def median(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else None


def state_cpu(runs, state):
    """Median, lowest and highest CPU figure of one state over the runs."""
    values = [r["cpu"][state] for r in runs if state in r.get("cpu", {})]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def median_share(runs, phase):
    names = set()
    for r in runs:
        names.update(r["shares"].get(phase, {}).keys())
    return {n: statistics.median([r["shares"].get(phase, {}).get(n, 0.0) for r in runs])
            for n in sorted(names)}


def median_pss_by_process(runs):
    names = set()
    for r in runs:
        names.update(r["pss_by_process_mb"].keys())
    return {n: statistics.median([r["pss_by_process_mb"].get(n, 0.0) for r in runs])
            for n in sorted(names)}


def google_benchmarks(build):
    """Runs every bench_* program of the build (but the bare window) on a
    screen and bus of its own, since the bridge's needs a web view."""
    session = Session().start()
    try:
        return _google_benchmarks(build, session.env())
    finally:
        session.close()


def _google_benchmarks(build, env):
    out = []
    for name in sorted(os.listdir(os.path.join(build, "bench"))):
        path = os.path.join(build, "bench", name)
        if not (name.startswith("bench_") and os.access(path, os.X_OK)) or \
                name == "bench_bare_window" or not os.path.isfile(path):
            continue
        result = subprocess.run([path, "--benchmark_format=json", "--benchmark_min_time=0.5"],
                                capture_output=True, text=True, env=env)
        if result.returncode != 0:
            out.append((name, None, result.stderr[-500:]))
            continue
        out.append((name, json.loads(result.stdout)["benchmarks"], None))
    return out


def machine():
    model = "unknown"
    with open("/proc/cpuinfo") as f:
        for line in f:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    webkit = subprocess.run(["pkg-config", "--modversion", "webkit2gtk-4.1"],
                            capture_output=True, text=True).stdout.strip()
    gtk = subprocess.run(["pkg-config", "--modversion", "gtk+-3.0"],
                         capture_output=True, text=True).stdout.strip()
    with open("/proc/meminfo") as f:
        mem_kb = int(f.readline().split()[1])
    return {"nproc": os.cpu_count(), "cpu": model, "memory_gb": mem_kb / 1024 / 1024,
            "kernel": platform.release(), "webkitgtk": webkit, "gtk": gtk}


# ---------------------------------------------------------------- targets

def target_text(target):
    return "≤ bare idle" if target == "bare" else "≤ %g %%" % target


def target_met(target, value, bare_idle):
    return value <= (bare_idle if target == "bare" else target)


# ---------------------------------------------------------------- Markdown

def fmt(v, digits=1):
    return "—" if v is None else ("%.*f" % (digits, v))


def ratio(a, b):
    return "—" if a is None or not b else "%.2f ×" % (a / b)


def spread(figure):
    return "—" if figure is None else "%.2f–%.2f" % (figure[1], figure[2])


def states_table(w, prog, bare, before, before_label):
    """The CPU of every state beside the bare window's idle, with the targets."""
    bare_idle = median(bare, "cpu_idle")
    bare_values = [r["cpu_idle"] for r in bare]
    text = ("Per cent of one core, median of the runs and their lowest–highest; \"program\" "
            "and \"web\" split the median into the program's own process and its web process "
            "(the network process stays at 0.00).")
    if before:
        text += " \"Before\" is %s, %d runs." % (before_label, len(before))
    w(text)
    w("")
    head = "| state | CPU | runs | program | web |"
    rule = "|---|---:|---:|---:|---:|"
    if before:
        head += " before | before, runs |"
        rule += "---:|---:|"
    w(head + " target | |")
    w(rule + "---|---|")
    bare_share = median_share(bare, "idle")
    row = "| bare WebKitGTK window, idle | %s | %.2f–%.2f | %s | %s |" % (
        fmt(bare_idle, 2), min(bare_values), max(bare_values),
        fmt(bare_share.get("bench_bare_wind"), 2), fmt(bare_share.get("WebKitWebProces"), 2))
    w(row + (" | |" if before else "") + " | |")
    for key, _, description, target in STATES:
        figure = state_cpu(prog, key)
        if figure is None:
            continue
        shares = median_share(prog, key)
        row = "| %s | %s | %s | %s | %s |" % (
            description, fmt(figure[0], 2), spread(figure), fmt(shares.get("verdalune"), 2),
            fmt(shares.get("WebKitWebProces"), 2))
        if before:
            old = state_cpu(before, key)
            row += " %s | %s |" % (fmt(old and old[0], 2), spread(old))
        met = target_met(target, figure[0], bare_idle)
        w(row + " %s | %s |" % (target_text(target), "met" if met else "**missed**"))
    w("")


def write_results(path, info, prog, bare, bare_nc, gbench, window, load_before, load_after,
                  before=None, before_label=""):
    p = {k: median(prog, k) for k in ("startup_s", "pss_mb", "uss_mb", "processes", "threads",
                                      "pss_mb_running_mini")}
    b = {k: median(bare, k) for k in ("startup_s", "pss_mb", "uss_mb", "processes", "threads",
                                      "cpu_idle")}
    n = {k: median(bare_nc, k) for k in ("startup_s", "pss_mb", "uss_mb", "processes",
                                         "threads", "cpu_idle")} if bare_nc else None

    def verdict(ok):
        return "met" if ok else "**missed**"
    lines = []
    w = lines.append
    w("# Resource benchmark")
    w("")
    w("Written by `bench/measure_resources.py` on %s." % info["date"])
    w("")
    w("Machine: %d CPUs (%s), %.0f GB memory, no GPU (software rendering), Linux %s, "
      "WebKitGTK %s, GTK %s. Screen: Xvfb 1280×1024×24, no window manager, no compositor. "
      "Load average %s before the run and %s after it (the machine is shared, so start-up "
      "and CPU figures carry that noise; runs alternate between the subjects so it hits "
      "them alike)." % (info["nproc"], info["cpu"], info["memory_gb"], info["kernel"],
                        info["webkitgtk"], info["gtk"], load_before, load_after))
    w("")
    w("Each figure is the median of %d runs; each CPU figure is measured over a window of "
      "%d s and is per cent of one core, summed over the process tree (the program and the "
      "web and network processes it starts) from the scheduler's run time of every thread. "
      "Memory is read at the end of the idle window from `/proc/<pid>/smaps_rollup`: PSS, "
      "and USS = private clean + private dirty. Both depend on what else runs: while other "
      "web-engine processes run on the machine they share the library pages, which lowers "
      "PSS and USS alike, so every run below records how many there were."
      % (len(prog), window))
    w("")
    w("## The program against a bare WebKitGTK window")
    w("")
    w("The bare window is `bench/bare_window.c`: a GTK window with one web view showing a "
      "trivial page, every WebKit setting at its default.")
    w("")
    w("| figure | program | bare window | ratio | target | |")
    w("|---|---:|---:|---:|---|---|")
    w("| start-up to first drawn window (s) | %s | %s | %s | ≤ 1.3 × | %s |" % (
        fmt(p["startup_s"], 2), fmt(b["startup_s"], 2), ratio(p["startup_s"], b["startup_s"]),
        verdict(p["startup_s"] <= 1.3 * b["startup_s"])))
    w("| total PSS, main window (MB) | %s | %s | %s | ≤ 1.3 × | %s |" % (
        fmt(p["pss_mb"]), fmt(b["pss_mb"]), ratio(p["pss_mb"], b["pss_mb"]),
        verdict(p["pss_mb"] <= 1.3 * b["pss_mb"])))
    w("| total USS (MB) | %s | %s | %s | | |" % (fmt(p["uss_mb"]), fmt(b["uss_mb"]),
                                                 ratio(p["uss_mb"], b["uss_mb"])))
    w("| processes | %d | %d | | | |" % (p["processes"], b["processes"]))
    w("| threads | %d | %d | | | |" % (p["threads"], b["threads"]))
    w("| total PSS with the mini window created (MB) | %s | | | | |" % fmt(p["pss_mb_running_mini"]))
    w("")
    w("### The states a user leaves the program in")
    w("")
    w("One run of the program passes through them in this order, each measured once it has "
      "settled; the bare window is measured in the same run of the script, alternating "
      "with the program.")
    w("")
    states_table(w, prog, bare, before, before_label)
    if n:
        w("### Compositing policy")
        w("")
        w("The program paints its pages without the compositor (WebKit's hardware-acceleration "
          "policy \"never\"); the bare window with that one setting changed, for comparison:")
        w("")
        w("| figure | bare, default policy | bare, no compositing |")
        w("|---|---:|---:|")
        w("| start-up (s) | %s | %s |" % (fmt(b["startup_s"], 2), fmt(n["startup_s"], 2)))
        w("| total PSS (MB) | %s | %s |" % (fmt(b["pss_mb"]), fmt(n["pss_mb"])))
        w("| total USS (MB) | %s | %s |" % (fmt(b["uss_mb"]), fmt(n["uss_mb"])))
        w("| processes / threads | %d / %d | %d / %d |" % (b["processes"], b["threads"],
                                                          n["processes"], n["threads"]))
        w("| CPU idle (%%) | %s | %s |" % (fmt(b["cpu_idle"], 2), fmt(n["cpu_idle"], 2)))
        w("")
    w("### What costs what")
    w("")
    w("Median PSS by process (MB):")
    w("")
    w("| process | program | bare window |")
    w("|---|---:|---:|")
    pp, bp = median_pss_by_process(prog), median_pss_by_process(bare)
    for name in sorted(set(pp) | set(bp)):
        w("| %s | %s | %s |" % (name, fmt(pp.get(name)), fmt(bp.get(name))))
    w("")
    w("Median CPU by process and state (% of a core); the X server's share is outside the "
      "tree and not in the totals above:")
    w("")
    shares = {key: median_share(prog, key) for key, _, _, _ in STATES}
    bare_share = median_share(bare, "idle")
    names = sorted(set().union(*[set(v) for v in shares.values()], set(bare_share)))
    w("| process | %s | bare idle |" % " | ".join(short for _, short, _, _ in STATES))
    w("|---|%s---:|" % ("---:|" * len(STATES)))
    for name in names:
        w("| %s | %s | %s |" % (name, " | ".join(fmt(shares[key].get(name), 2)
                                                   for key, _, _, _ in STATES),
                                fmt(bare_share.get(name), 2)))
    w("")
    w("## The core alone (Google Benchmark)")
    w("")
    w("`build/.../bench/bench_core` and any other benchmark programs built beside it; the "
      "core runs against a shell that answers at once and keeps nothing.")
    w("")
    w("| program | benchmark | time per call | CPU per call |")
    w("|---|---|---:|---:|")
    for prog_name, results, error in gbench:
        if results is None:
            w("| %s | failed: %s | | |" % (prog_name, error.strip().replace("\n", " ")[:200]))
            continue
        for r in results:
            if r.get("run_type", "iteration") != "iteration":
                continue
            w("| %s | %s | %.0f %s | %.0f %s |" % (prog_name, r["name"], r["real_time"],
                                                   r["time_unit"], r["cpu_time"], r["time_unit"]))
    w("")
    w("## Runs")
    w("")
    w("Every run, for the record (start-up s, PSS MB, USS MB, CPU %% %s for the program or "
      "idle for the bare window, other web-engine processes on the machine):"
      % " / ".join(short for _, short, _, _ in STATES))
    w("")
    for label, runs in (("program", prog), ("bare", bare), ("bare, no compositing", bare_nc)):
        for i, r in enumerate(runs or []):
            cpu = " / ".join(fmt(r["cpu"].get(key), 2) for key, _, _, _ in STATES) \
                if "cpu" in r else fmt(r["cpu_idle"], 2)
            w("- %s %d: %s, %s, %s, %s, %d" % (
                label, i + 1, fmt(r["startup_s"], 2), fmt(r["pss_mb"]), fmt(r["uss_mb"]), cpu,
                r.get("other_web_processes", -1)))
    w("")
    text = "\n".join(lines)
    # Hand-written notes at the end of an earlier file survive a new run.
    try:
        with open(path) as f:
            old = f.read()
        if NOTES in old:
            text += old[old.index(NOTES):]
    except OSError:
        pass
    with open(path, "w") as f:
        f.write(text)


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True, help="a build folder with the program "
                        "and the benchmarks built")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--window", type=int, default=30, help="seconds per CPU window")
    parser.add_argument("--out", default=os.path.join(ROOT, "bench", "RESULTS.md"))
    parser.add_argument("--json", help="also write the raw runs here")
    parser.add_argument("--skip-no-compositing", action="store_true")
    parser.add_argument("--before", help="raw runs of an earlier measurement (its --json)")
    parser.add_argument("--before-label", default="the earlier measurement",
                        help="what the earlier measurement measured, for the table")
    args = parser.parse_args()
    before = None
    if args.before:
        with open(args.before) as f:
            before = json.load(f)["program"]

    program = os.path.join(args.build, "src", "verdalune")
    bare = os.path.join(args.build, "bench", "bench_bare_window")
    info = machine()
    info["date"] = datetime.date.today().isoformat()
    load_before = loadavg()
    prog, bare_runs, bare_nc = [], [], []
    for i in range(args.runs):
        print("run %d/%d: program" % (i + 1, args.runs), flush=True)
        prog.append(run_program(program, args.window))
        print("  %s" % {k: v for k, v in prog[-1].items() if k != "shares"}, flush=True)
        print("run %d/%d: bare window" % (i + 1, args.runs), flush=True)
        bare_runs.append(run_bare(bare, args.window))
        print("  %s" % {k: v for k, v in bare_runs[-1].items() if k != "shares"}, flush=True)
        if not args.skip_no_compositing:
            print("run %d/%d: bare window, no compositing" % (i + 1, args.runs), flush=True)
            bare_nc.append(run_bare(bare, args.window, ("--no-compositing",)))
            print("  %s" % {k: v for k, v in bare_nc[-1].items() if k != "shares"}, flush=True)
    load_after = loadavg()
    print("Google Benchmark programs", flush=True)
    gbench = google_benchmarks(args.build)
    if args.json:
        with open(args.json, "w") as f:
            json.dump({"machine": info, "program": prog, "bare": bare_runs,
                       "bare_no_compositing": bare_nc}, f, indent=1)
    write_results(args.out, info, prog, bare_runs, bare_nc, gbench, args.window, load_before,
                  load_after, before, args.before_label)
    print("written to " + args.out, flush=True)


if __name__ == "__main__":
    main()
