"""What the benchmark reads: the first frame on the screen, CPU and memory of a
process tree from /proc, the machine, and the Google Benchmark programs."""

import json
import os
import platform
import subprocess
import time

from session import (Session, proc_stat, descendants, memory_of, memory_of_tree,
                     process_tree_stats, wait_until)
from x11 import windows_of

FIRST_FRAME_MARKS = (b"\x44\x64\xff", b"\x3a\x5c\xff")  # #ff6444, #ff5c3a as B, G, R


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


def cpu_ns_by_process(root, also):
    """cpu_ns of every process of the tree under root and of the (name, pid)
    pairs in `also`, by (pid, name)."""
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


def cpu_shares(before, after, elapsed):
    """Per cent of one core by process name between two cpu_ns_by_process."""
    shares = {}
    for key, threads in after.items():
        # A thread that ended inside the window takes its time with it; one
        # that began inside it counts from zero.
        old = before.get(key, {})
        delta = sum(ns - old.get(tid, 0) for tid, ns in threads.items())
        shares[key[1]] = shares.get(key[1], 0.0) + delta / 1e9 / elapsed * 100
    return shares


def cpu_window(root, seconds, also=()):
    """CPU per cent of one core used by the tree under root over `seconds`,
    with the share of each process kind and of the extra pids in `also`."""
    before, t0 = cpu_ns_by_process(root, also), time.monotonic()
    end = t0 + seconds
    while time.monotonic() < end:
        time.sleep(min(1.0, end - time.monotonic()))
    after, elapsed = cpu_ns_by_process(root, also), time.monotonic() - t0
    shares = cpu_shares(before, after, elapsed)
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


def loadavg():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])
