"""The targets the figures are judged against, and the judging. Pure."""

from .states import STATES

RATIO = 1.3  # start-up and PSS: at most this many times the bare window's


def target_text(target):
    return "≤ bare idle" if target == "bare" else "≤ %g %%" % target


def target_met(target, value, bare_idle):
    return value <= (bare_idle if target == "bare" else target)


def ratio_met(value, bare):
    return value <= RATIO * bare


def verdicts(fig):
    """Whether each target is met, by figure (startup_s, pss_mb) and by state
    (those measured), from figures.Figures."""
    met = {key: ratio_met(fig.program[key], fig.bare[key]) for key in ("startup_s", "pss_mb")}
    for key, _, _, target in STATES:
        if fig.cpu[key] is not None:
            met[key] = target_met(target, fig.cpu[key][0], fig.bare_idle[0])
    return met
