#!/usr/bin/python3
"""Resource benchmark: the program against a bare WebKitGTK window, on this
machine, in one run. Not part of the tests; it takes about twenty minutes.

    bench/measure_resources.py --build build/main [--runs 5] [--window 30]
                               [--out bench/RESULTS.md]

Each run starts the subject on its own Xvfb screen and private session bus
(with a fake tray watcher) and measures:
  - start-up: from spawning the process to the first frame of its window that
    shows page content (the focus colour of the ring / the bare page's block);
  - memory at the end of the idle window: PSS and USS summed over the process
    tree (the program and its web and network processes), processes, threads;
  - CPU per cent of one core over the tree (the scheduler's run time of every
    thread) in each state a user leaves the program in (resources/states.py),
    which one run of the program passes through in turn; the bare window idle.
    For the last states the program's wall clock is moved a quarter of an hour
    on (libfaketime, resources/clock.py), so that a meter is urgent.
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

from resources import ROOT, report
from resources.figures import figures
from resources.measure import google_benchmarks, loadavg, machine
from resources.runs import run_bare, run_program
from resources.targets import verdicts


def write_results(path, info, prog, bare, bare_nc, gbench, window, load_before, load_after,
                  before=None, before_label=""):
    """The results file from the runs (and the earlier runs, when given)."""
    fig = figures(prog, bare, bare_nc, before)
    met = verdicts(fig)
    sections = [report.title(info), report.machine_text(info, load_before, load_after),
                report.method(fig.runs, window), report.program_and_bare(fig, met),
                report.state_table(fig, met, before_label), report.compositing(fig),
                report.pss_by_process(fig), report.cpu_by_process(fig),
                report.google_benchmark(gbench), report.run_list(prog, bare, bare_nc)]
    report.write(path, "\n".join(line for section in sections for line in section))


def measured(what, i, args, run):
    """One run, announced and its figures printed as they come."""
    print("run %d/%d: %s" % (i + 1, args.runs, what), flush=True)
    result = run()
    print("  %s" % {k: v for k, v in result.items() if k != "shares"}, flush=True)
    return result


def measure_all(args):
    """The runs of the subjects, alternating: program, bare window and (unless
    skipped) the bare window without compositing."""
    program = os.path.join(args.build, "src", "verdalune")
    bare = os.path.join(args.build, "bench", "bench_bare_window")
    prog, bare_runs, bare_nc = [], [], []
    for i in range(args.runs):
        prog.append(measured("program", i, args, lambda: run_program(program, args.window)))
        bare_runs.append(measured("bare window", i, args, lambda: run_bare(bare, args.window)))
        if not args.skip_no_compositing:
            bare_nc.append(measured("bare window, no compositing", i, args,
                                    lambda: run_bare(bare, args.window, ("--no-compositing",))))
    return prog, bare_runs, bare_nc


def parse_args():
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
    return parser.parse_args()


def main():
    args = parse_args()
    before = None
    if args.before:
        with open(args.before) as f:
            before = json.load(f)["program"]
    info = machine()
    info["date"] = datetime.date.today().isoformat()
    load_before = loadavg()
    prog, bare_runs, bare_nc = measure_all(args)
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
