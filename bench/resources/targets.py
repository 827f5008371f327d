"""The targets the figures are judged against, and the judging. Pure."""

from .states import STATES, short_name

RATIO = 1.3  # start-up and PSS: at most this many times the bare window's


def target_text(target):
    if target == "bare":
        return "≤ bare idle"
    if isinstance(target, tuple):
        return "≤ %g × %s" % (target[1], short_name(target[0]))
    return "≤ %g %%" % target


def target_met(target, value, bare_idle, ratio=None):
    """ratio: for a target relative to another state, the median over the runs
    of value divided by that state's figure in the same run."""
    if target == "bare":
        return value <= bare_idle
    if isinstance(target, tuple):
        return ratio is not None and ratio <= target[1]
    return value <= target


def ratio_met(value, bare):
    return value <= RATIO * bare


def verdicts(fig):
    """Whether each target is met, by figure (startup_s, pss_mb) and by state
    (those measured), from figures.Figures."""
    met = {key: ratio_met(fig.program[key], fig.bare[key]) for key in ("startup_s", "pss_mb")}
    for key, _, _, target in STATES:
        if fig.cpu[key] is None:
            continue
        ratio = fig.ratios[target[0]][key] if isinstance(target, tuple) else None
        met[key] = target_met(target, fig.cpu[key][0], fig.bare_idle[0], ratio and ratio[0])
    return met
