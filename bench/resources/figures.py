"""The figures of the results, from the raw runs: medians, the spread of the
CPU figures and the shares by process. Pure functions of the runs."""

import statistics
from dataclasses import dataclass

from .states import REFERENCE, STATES

PROGRAM_FIGURES = ("startup_s", "pss_mb", "uss_mb", "processes", "threads",
                   "pss_mb_running_mini")
BARE_FIGURES = ("startup_s", "pss_mb", "uss_mb", "processes", "threads", "cpu_idle")


def median(runs, key):
    values = [r[key] for r in runs if key in r]
    return statistics.median(values) if values else None


def medians(runs, keys):
    return {k: median(runs, k) for k in keys}


def state_cpu(runs, state):
    """Median, lowest and highest CPU figure of one state over the runs."""
    values = [r["cpu"][state] for r in runs if state in r.get("cpu", {})]
    if not values:
        return None
    return statistics.median(values), min(values), max(values)


def state_ratios(runs, base):
    """Median, lowest and highest of each state's CPU figure divided by that
    of the state `base` in the same run of the program, by state."""
    out = {}
    for key, _, _, _ in STATES:
        values = [r["cpu"][key] / r["cpu"][base] for r in runs
                  if key in r.get("cpu", {}) and r["cpu"].get(base)]
        out[key] = (statistics.median(values), min(values), max(values)) if values else None
    return out


def idle_cpu(runs):
    """Median, lowest and highest idle CPU figure of the bare window."""
    values = [r["cpu_idle"] for r in runs]
    return median(runs, "cpu_idle"), min(values), max(values)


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


def ratio_bases():
    return {REFERENCE} | {target[0] for _, _, _, target in STATES if isinstance(target, tuple)}


@dataclass
class Figures:
    runs: int            # runs of the program
    program: dict        # median of each of PROGRAM_FIGURES
    bare: dict           # median of each of BARE_FIGURES
    bare_nc: dict        # the same for the bare window without compositing, or None
    bare_idle: tuple     # idle_cpu of the bare window
    bare_shares: dict    # median CPU by process of the bare window idle
    cpu: dict            # state_cpu of the program by state (None: not measured)
    shares: dict         # median CPU by process of the program by state
    before: dict         # state_cpu of the earlier measurement by state, or None
    before_runs: int     # runs of the earlier measurement
    ratios: dict         # state_ratios of the program by base state: REFERENCE and
                         # every state a target is relative to
    pss_program: dict    # median PSS by process of the program
    pss_bare: dict       # and of the bare window


def figures(prog, bare, bare_nc, before):
    """Every figure of the results from the runs of the program, the bare
    window, the bare window without compositing and an earlier measurement
    (the last two may be empty)."""
    return Figures(
        runs=len(prog),
        program=medians(prog, PROGRAM_FIGURES),
        bare=medians(bare, BARE_FIGURES),
        bare_nc=medians(bare_nc, BARE_FIGURES) if bare_nc else None,
        bare_idle=idle_cpu(bare),
        bare_shares=median_share(bare, "idle"),
        cpu={key: state_cpu(prog, key) for key, _, _, _ in STATES},
        shares={key: median_share(prog, key) for key, _, _, _ in STATES},
        before={key: state_cpu(before, key) for key, _, _, _ in STATES} if before else None,
        before_runs=len(before) if before else 0,
        ratios={base: state_ratios(prog, base) for base in ratio_bases()},
        pss_program=median_pss_by_process(prog),
        pss_bare=median_pss_by_process(bare))
