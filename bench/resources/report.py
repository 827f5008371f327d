"""The results file in Markdown: one function per section, each taking figures
already computed (figures.Figures, targets.verdicts) and returning its lines.
Hand-written notes at the end of an earlier file are kept."""

from .states import REFERENCE, STATES, short_name
from .targets import RATIO, target_text

NOTES = "\n## Notes\n"  # from here on RESULTS.md is written by hand


def fmt(v, digits=1):
    return "—" if v is None else ("%.*f" % (digits, v))


def ratio(a, b):
    return "—" if a is None or not b else "%.2f ×" % (a / b)


def spread(figure):
    return "—" if figure is None else "%.2f–%.2f" % (figure[1], figure[2])


def verdict(ok):
    return "met" if ok else "**missed**"


def shorts():
    return [short for _, short, _, _ in STATES]


def title(info):
    return ["# Resource benchmark", "",
            "Written by `bench/measure_resources.py` on %s." % info["date"], ""]


def machine_text(info, load_before, load_after):
    return ["Machine: %d CPUs (%s), %.0f GB memory, no GPU (software rendering), Linux %s, "
            "WebKitGTK %s, GTK %s. Screen: Xvfb 1280×1024×24, no window manager, no compositor. "
            "Load average %s before the run and %s after it (the machine is shared, so start-up "
            "and CPU figures carry that noise; runs alternate between the subjects so it hits "
            "them alike)." % (info["nproc"], info["cpu"], info["memory_gb"], info["kernel"],
                              info["webkitgtk"], info["gtk"], load_before, load_after), ""]


def method(runs, window):
    return ["Each figure is the median of %d runs; each CPU figure is measured over a window of "
            "%d s and is per cent of one core, summed over the process tree (the program and the "
            "web and network processes it starts) from the scheduler's run time of every thread. "
            "Memory is read at the end of the idle window from `/proc/<pid>/smaps_rollup`: PSS, "
            "and USS = private clean + private dirty. Both depend on what else runs: while other "
            "web-engine processes run on the machine they share the library pages, which lowers "
            "PSS and USS alike, so every run below records how many there were."
            % (runs, window), ""]


def program_and_bare(fig, met):
    """The program's start-up and memory beside the bare window's."""
    p, b = fig.program, fig.bare
    goal = "≤ %g ×" % RATIO
    return [
        "## The program against a bare WebKitGTK window", "",
        "The bare window is `bench/bare_window.c`: a GTK window with one web view showing a "
        "trivial page, every WebKit setting at its default.", "",
        "| figure | program | bare window | ratio | target | |",
        "|---|---:|---:|---:|---|---|",
        "| start-up to first drawn window (s) | %s | %s | %s | %s | %s |" % (
            fmt(p["startup_s"], 2), fmt(b["startup_s"], 2),
            ratio(p["startup_s"], b["startup_s"]), goal, verdict(met["startup_s"])),
        "| total PSS, main window (MB) | %s | %s | %s | %s | %s |" % (
            fmt(p["pss_mb"]), fmt(b["pss_mb"]), ratio(p["pss_mb"], b["pss_mb"]), goal,
            verdict(met["pss_mb"])),
        "| total USS (MB) | %s | %s | %s | | |" % (fmt(p["uss_mb"]), fmt(b["uss_mb"]),
                                                   ratio(p["uss_mb"], b["uss_mb"])),
        "| processes | %d | %d | | | |" % (p["processes"], b["processes"]),
        "| threads | %d | %d | | | |" % (p["threads"], b["threads"]),
        "| total PSS with the mini window created (MB) | %s | | | | |"
        % fmt(p["pss_mb_running_mini"]),
        ""]


def states_intro(fig, before_label):
    text = ("Per cent of one core, median of the runs and their lowest–highest; \"× %s\" is "
            "the figure as a multiple of \"%s\" measured in the same run of the program (the "
            "median over the runs; the bare window's: its median over that state's median), and "
            "so are the ratios of the targets relative to another state; "
            "\"program\" and \"web\" split the median into the program's own process and its "
            "web process (the network process stays at 0.00)."
            % (short_name(REFERENCE), dict((k, d) for k, _, d, _ in STATES)[REFERENCE]))
    if fig.before is not None:
        text += " \"Before\" is %s, %d runs." % (before_label, fig.before_runs)
    return ["### The states a user leaves the program in", "",
            "One run of the program passes through them in this order, each measured once it "
            "has settled; the bare window is measured in the same run of the script, "
            "alternating with the program.", "",
            text, ""]


def states_head(fig):
    head = "| state | CPU | × %s | runs | program | web |" % short_name(REFERENCE)
    rule = "|---|---:|---:|---:|---:|---:|"
    if fig.before is not None:
        head += " before | before, runs |"
        rule += "---:|---:|"
    return [head + " target | |", rule + "---|---|"]


def multiple(fig, key, base):
    """The median over the runs of the state's figure divided by the base
    state's in the same run, as text."""
    ratio = fig.ratios[base].get(key)
    return "—" if ratio is None else "%.2f" % ratio[0]


def target_cell(fig, key, target):
    """The target; one relative to another state shows the ratio reached."""
    text = target_text(target)
    ratio = fig.ratios[target[0]].get(key) if isinstance(target, tuple) else None
    if ratio is not None:
        text += ": %.2f × (runs %.2f–%.2f)" % ratio
    return text


def bare_row(fig):
    idle, shares = fig.bare_idle, fig.bare_shares
    reference = fig.cpu.get(REFERENCE)
    row = "| bare WebKitGTK window, idle | %s | %s | %.2f–%.2f | %s | %s |" % (
        fmt(idle[0], 2), "%.2f" % (idle[0] / reference[0]) if reference and reference[0] else "—",
        idle[1], idle[2],
        fmt(shares.get("bench_bare_wind"), 2), fmt(shares.get("WebKitWebProces"), 2))
    return row + (" | |" if fig.before is not None else "") + " | |"


def state_row(fig, met, key, description, target):
    figure, shares = fig.cpu[key], fig.shares[key]
    row = "| %s | %s | %s | %s | %s | %s |" % (
        description, fmt(figure[0], 2), multiple(fig, key, REFERENCE), spread(figure),
        fmt(shares.get("verdalune"), 2),
        fmt(shares.get("WebKitWebProces"), 2))
    if fig.before is not None:
        old = fig.before[key]
        row += " %s | %s |" % (fmt(old and old[0], 2), spread(old))
    return row + " %s | %s |" % (target_cell(fig, key, target), verdict(met[key]))


def state_table(fig, met, before_label):
    """The CPU of every state beside the bare window's idle, with the targets."""
    rows = [state_row(fig, met, key, description, target)
            for key, _, description, target in STATES if fig.cpu[key] is not None]
    return states_intro(fig, before_label) + states_head(fig) + [bare_row(fig)] + rows + [""]


def compositing(fig):
    """The bare window with and without compositing; nothing when not measured."""
    b, n = fig.bare, fig.bare_nc
    if n is None:
        return []
    return [
        "### Compositing policy", "",
        "The program paints its pages without the compositor (WebKit's hardware-acceleration "
        "policy \"never\"); the bare window with that one setting changed, for comparison:", "",
        "| figure | bare, default policy | bare, no compositing |",
        "|---|---:|---:|",
        "| start-up (s) | %s | %s |" % (fmt(b["startup_s"], 2), fmt(n["startup_s"], 2)),
        "| total PSS (MB) | %s | %s |" % (fmt(b["pss_mb"]), fmt(n["pss_mb"])),
        "| total USS (MB) | %s | %s |" % (fmt(b["uss_mb"]), fmt(n["uss_mb"])),
        "| processes / threads | %d / %d | %d / %d |" % (b["processes"], b["threads"],
                                                        n["processes"], n["threads"]),
        "| CPU idle (%%) | %s | %s |" % (fmt(b["cpu_idle"], 2), fmt(n["cpu_idle"], 2)),
        ""]


def pss_by_process(fig):
    pp, bp = fig.pss_program, fig.pss_bare
    return (["### What costs what", "", "Median PSS by process (MB):", "",
             "| process | program | bare window |", "|---|---:|---:|"] +
            ["| %s | %s | %s |" % (name, fmt(pp.get(name)), fmt(bp.get(name)))
             for name in sorted(set(pp) | set(bp))] + [""])


def cpu_by_process(fig):
    shares, bare = fig.shares, fig.bare_shares
    names = sorted(set().union(*[set(v) for v in shares.values()], set(bare)))
    return (["Median CPU by process and state (% of a core); the X server's share is outside "
             "the tree and not in the totals above:", "",
             "| process | %s | bare idle |" % " | ".join(shorts()),
             "|---|%s---:|" % ("---:|" * len(STATES))] +
            ["| %s | %s | %s |" % (name, " | ".join(fmt(shares[key].get(name), 2)
                                                      for key, _, _, _ in STATES),
                                   fmt(bare.get(name), 2))
             for name in names] + [""])


def benchmark_rows(prog_name, results, error):
    if results is None:
        return ["| %s | failed: %s | | |" % (prog_name, error.strip().replace("\n", " ")[:200])]
    return ["| %s | %s | %.0f %s | %.0f %s |" % (prog_name, r["name"], r["real_time"],
                                                 r["time_unit"], r["cpu_time"], r["time_unit"])
            for r in results if r.get("run_type", "iteration") == "iteration"]


def google_benchmark(gbench):
    """The Google Benchmark programs' figures: (program, results or None, error)."""
    lines = ["## The core alone (Google Benchmark)", "",
             "`build/.../bench/bench_core` and any other benchmark programs built beside it; "
             "the core runs against a shell that answers at once and keeps nothing.", "",
             "| program | benchmark | time per call | CPU per call |",
             "|---|---|---:|---:|"]
    for prog_name, results, error in gbench:
        lines += benchmark_rows(prog_name, results, error)
    return lines + [""]


def run_line(label, number, r):
    cpu = " / ".join(fmt(r["cpu"].get(key), 2) for key, _, _, _ in STATES) \
        if "cpu" in r else fmt(r["cpu_idle"], 2)
    return "- %s %d: %s, %s, %s, %s, %d" % (
        label, number, fmt(r["startup_s"], 2), fmt(r["pss_mb"]), fmt(r["uss_mb"]), cpu,
        r.get("other_web_processes", -1))


def run_list(prog, bare, bare_nc):
    """Every run, for the record."""
    lines = ["## Runs", "",
             "Every run, for the record (start-up s, PSS MB, USS MB, CPU %% %s for the program "
             "or idle for the bare window, other web-engine processes on the machine):"
             % " / ".join(shorts()), ""]
    for label, subject in (("program", prog), ("bare", bare), ("bare, no compositing", bare_nc)):
        lines += [run_line(label, i + 1, r) for i, r in enumerate(subject or [])]
    return lines + [""]


def with_notes(text, path):
    """text followed by the hand-written notes of the file at path, if it has any."""
    try:
        with open(path) as f:
            old = f.read()
    except OSError:
        return text
    return text + old[old.index(NOTES):] if NOTES in old else text


def write(path, text):
    """Writes the results to path, keeping the notes of an earlier file there."""
    text = with_notes(text, path)
    with open(path, "w") as f:
        f.write(text)
