"""One run of each subject on an Xvfb screen and private session bus of its
own: the program driven through every state of STATES, the bare window idle."""

import os
import subprocess
import time

import images
from driver import App, BREAK_BACKDROP, BREAK_GREEN, MAIN_SIZE, MINI_DX, SKIP_DX, SUMMARY_DX
from session import Session, wait_until
from tray import Bus
from x11 import Display, windows_of

from .clock import ShiftedClock
from .measure import cpu_window, first_frame, memory
from .states import STATES

SETTLE = 3.0  # seconds after a step (the timer started, the mini window opened)
# The idle window opens later: the main page makes its one update check three
# seconds after it is ready, a start-up cost that idle should not carry.
IDLE_SETTLE = 8.0
# Memory is read at the end of the idle window and with the mini window created.
MEMORY_STATES = ("stopped", "counting_mini")
EYE_TITLE = "Verdalune \u2014 Daily Eye Care"
# The break overlay's start button, dimmed (35 %) over the overlay's backdrop
# while the break runs, and the outline of "Skip break" under it.
START_DIMMED = (25, 100, 71)
SKIP_OUTLINE = (44, 52, 48)
# How far the wall clock moves on for the urgent states: 16 minutes after its
# last tap the Eyes meter is at 20, under both pages' urgent marks (35 on the
# main page, 25 on the mini page); water and posture, stamped no later, stay
# above them.
URGENT_AFTER_S = 16 * 60
# An urgent tank card's border, rgba(255, 80, 40, 0.45) over the card's #141416.
URGENT_BORDER = (126, 47, 30)


def wait_for(seconds, since=None):
    """Returns once `seconds` have passed since `since` (a time.monotonic(),
    by default now)."""
    start = time.monotonic() if since is None else since
    wait_until(lambda: time.monotonic() - start >= seconds, seconds + 1, "settling")


def settle():
    """Lets what a step set off (a page load, the first transitions) finish
    before a window opens, so that the window measures the steady state."""
    wait_for(SETTLE)


# ---------------------------------------------------------------- the break overlay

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


# ---------------------------------------------------------------- the steps into each state

def stay_stopped(app):
    """The program as it started: start_program has let it settle."""


def start_counting(app):
    app.menu_click("Pause / Resume")
    wait_until(lambda: app.title() not in ("", None), 5, "the countdown to start")
    settle()


def hide_main(app):
    app.close_request(app.main_id)
    wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
    settle()


def show_main(app):
    app.menu_click("Show Verdalune")
    wait_until(lambda: app.mapped(app.main_id), 5, "the main window")


def open_mini(app):
    show_main(app)
    app.wait_page_drawn()
    app.click_control(MINI_DX)
    wait_until(app.find_mini, 10, "the mini window")
    wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
    # The mini page loads in these first moments; the window measures it running.
    settle()


def into_break(app):
    """A skip into the first break: the core stops, the page counts the break."""
    show_main(app)
    skip_into_break(app)
    settle()


def open_summary(app):
    skip_break(app)
    app.wait_page_drawn()
    app.click_control(SUMMARY_DX)
    wait_until(lambda: app.play_button() is None, 5, "the summary overlay")
    settle()


def open_eye_care(app):
    """The third session's break opens the eye-care window, centred over the
    main one: it is moved aside so that the overlay's button can be pressed."""
    app.click(app.main_id, 8, MAIN_SIZE[1] - 8)
    wait_until(app.play_button, 5, "the page after closing the summary")
    skip_into_break(app)
    skip_break(app)
    app.wait_page_drawn()
    app.click_control(SKIP_DX)
    eye = wait_until(lambda: eye_window(app), 10, "the eye-care window")
    subprocess.run(["xdotool", "windowmove", str(eye.id), "0", "0"], env=app.session.env(),
                   check=True)
    wait_until(lambda: (lambda w: w and (w.x, w.y) == (0, 0))(eye_window(app)), 5,
               "the eye-care window to move")
    skip_break(app)
    app.wait_page_drawn()
    # The eye-care page makes its update check a few seconds after it loads.
    wait_for(IDLE_SETTLE)


def urgent_tank(app):
    """Whether the main window shows a tank card with the urgent border."""
    px = app.capture(app.main_id)
    return px is not None and \
        images.count_colour(px, URGENT_BORDER, 8, (0, 0, px.width, px.height // 3)) > 100


def wait_urgent_tank(app):
    wait_until(lambda: urgent_tank(app), 10, "an urgent tank on the main page")


def urgent_in_main(app):
    """The eye-care window closed, the main window alone as in counting_main,
    and the clock moved on: the next tick drains the Eyes meter below its mark."""
    eye = eye_window(app)
    if eye is not None:
        app.close_request(eye.id)
        wait_until(lambda: eye_window(app) is None, 5, "the eye-care window to close")
    app.clock.ahead(URGENT_AFTER_S)
    wait_urgent_tank(app)
    settle()


def urgent_in_mini(app):
    open_mini(app)


def urgent_under_break(app):
    """As into_break, with the Eyes tank urgent under the overlay."""
    show_main(app)
    wait_urgent_tank(app)
    skip_into_break(app)
    settle()


STEPS = {"stopped": stay_stopped, "counting_main": start_counting, "counting_hidden": hide_main,
         "counting_mini": open_mini, "break_overlay": into_break, "summary": open_summary,
         "eye_care": open_eye_care, "urgent_main": urgent_in_main, "urgent_mini": urgent_in_mini,
         "urgent_break": urgent_under_break}


# ---------------------------------------------------------------- the runs

def start_program(session, bus, display, program):
    """Starts the program, its wall clock movable (app.clock), and lets it
    settle; returns it with the seconds from spawn to its first drawn frame."""
    clock = ShiftedClock(session, os.path.basename(program))
    t0 = time.monotonic()
    app = App(clock, program, bus, "program")
    app.clock = clock
    first = first_frame(display, app.proc, "Verdalune")
    shown = time.monotonic()
    app.main_id = first.id
    app.wait_items(2)
    app.wait_page_drawn()
    wait_for(IDLE_SETTLE, since=shown)
    return app, shown - t0


def through_states(app, window, xvfb_pid):
    """CPU and its shares by process in each state of STATES, in turn; memory
    in the states of MEMORY_STATES."""
    cpu, shares, mem = {}, {}, {}
    for key, _, _, _ in STATES:
        STEPS[key](app)
        cpu[key], shares[key] = cpu_window(app.proc.pid, window, (("Xvfb", xvfb_pid),))
        if key in MEMORY_STATES:
            mem[key] = memory(app.proc.pid)
    return {"cpu": cpu, "shares": shares, **mem["stopped"],
            "pss_mb_running_mini": mem["counting_mini"]["pss_mb"]}


def quit_program(app):
    app.menu_click("Quit")
    wait_until(lambda: app.proc.poll() is not None, 10, "the program to quit")
    app.close()


def run_program(program, window):
    """One run through every state of STATES: CPU and its shares by process
    for each, memory in the first and with the mini window created."""
    session = Session().start()
    bus = Bus(session.bus_address)
    try:
        session.start_watcher()
        wait_until(lambda: bus.has_owner("org.kde.StatusNotifierWatcher"), 10, "the watcher")
        display = Display(session.display)
        app, startup = start_program(session, bus, display, program)
        run = {"startup_s": startup, **through_states(app, window, session.xvfb.pid)}
        quit_program(app)
        display.close()
        return run
    finally:
        bus.close()
        session.close()


def run_bare(bare, window, args=()):
    """One run of the bare window: start-up, then CPU and memory idle."""
    session = Session().start()
    try:
        display = Display(session.display)
        t0 = time.monotonic()
        proc = session.spawn([bare, *args], "bare")
        first_frame(display, proc, "bare")
        shown = time.monotonic()
        wait_for(IDLE_SETTLE, since=shown)
        idle, shares = cpu_window(proc.pid, window, (("Xvfb", session.xvfb.pid),))
        mem = memory(proc.pid)
        display.close()
        return {"startup_s": shown - t0, "cpu_idle": idle, **mem, "shares": {"idle": shares}}
    finally:
        session.close()
