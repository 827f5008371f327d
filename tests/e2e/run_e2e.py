#!/usr/bin/python3
"""End-to-end test of the installed program, seen from outside as a desktop
sees it: its own X screen, a private session bus and a fake tray watcher.

    run_e2e.py --cmake CMAKE --build-dir BUILD --shots DIR
    run_e2e.py --program PATH --shots DIR      (an already installed copy)

Installs the build into a temporary prefix, checks what was installed, then
runs the program twice: once with the tray watcher appearing only after the
program is up, once through the whole user path (tray menu, close and show,
the page's controls, the mini window, the summary and a break, quit)."""

import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import images  # noqa: E402
from driver import (App, BREAK_BACKDROP, BREAK_GREEN, MAIN_SIZE, MINI_DX, MINI_SIZE,  # noqa: E402
                    SKIP_DX, SUMMARY_DX, install, secs)
from session import Session, descendants, identity, running, wait_until  # noqa: E402
from tray import Bus  # noqa: E402

WATCHER = "org.kde.StatusNotifierWatcher"
MENU = ["Show Verdalune", "Pause / Resume", None, "Quit"]


def check(condition, message):
    if not condition:
        raise AssertionError(message)


def step(text):
    print("  - " + text, flush=True)


# ---------------------------------------------------------------- installation

def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    check(head[:8] == b"\x89PNG\r\n\x1a\n", path + " is not a PNG file")
    return struct.unpack(">II", head[16:24])


def check_installation(prefix):
    program = os.path.join(prefix, "bin", "verdalune")
    check(os.access(program, os.X_OK), "no program at " + program)
    desktop = os.path.join(prefix, "share", "applications", "verdalune.desktop")
    check(os.path.isfile(desktop), "no menu entry at " + desktop)
    # Menus and software centres skip an entry their validator rejects.
    validator = shutil.which("desktop-file-validate")
    check(validator is not None, "desktop-file-validate is missing (desktop-file-utils)")
    result = subprocess.run([validator, desktop], stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True)
    check(result.returncode == 0 and not result.stdout.strip(),
          "the menu entry does not validate:\n" + result.stdout)
    entry = {}
    with open(desktop, encoding="utf-8") as f:
        check(f.readline().strip() == "[Desktop Entry]", "the menu entry has no [Desktop Entry]")
        for line in f:
            key, sep, value = line.strip().partition("=")
            if sep:
                entry[key] = value
    check(entry.get("Type") == "Application", "menu entry Type: %r" % entry.get("Type"))
    check(entry.get("Name") == "Verdalune", "menu entry Name: %r" % entry.get("Name"))
    check("Utility" in entry.get("Categories", "").split(";"),
          "menu entry Categories: %r" % entry.get("Categories"))
    check(entry.get("Exec", "").split()[0] == "verdalune", "menu entry Exec: %r" % entry.get("Exec"))
    icon = entry.get("Icon")
    check(icon == "verdalune", "menu entry Icon: %r" % icon)
    for size, pixels in (("32x32", 32), ("128x128", 128), ("128x128@2", 256), ("256x256", 256)):
        path = os.path.join(prefix, "share", "icons", "hicolor", size, "apps", icon + ".png")
        check(os.path.isfile(path), "no icon at " + path)
        check(png_size(path) == (pixels, pixels), "%s is %r, not %d px" % (path, png_size(path),
                                                                         pixels))
    return program


# ---------------------------------------------------------------- shared checks

def check_tray_items(app, bus):
    items = app.wait_items(2)
    check(len(items) == 2, "expected two tray items, the watcher holds %r" % (items,))
    owners = {name for name, _ in items}
    for name in owners:
        pid = bus.pid_of(name)
        check(pid == app.proc.pid, "tray item of %s belongs to pid %d, not the program" %
              (name, pid))
    for item in items:
        check(bus.item_prop(item, "Id") == "main", "tray item Id: %r" % bus.item_prop(item, "Id"))
    check(bus.menu(items[0]) is None, "the configured icon should have no menu")
    menu = bus.menu(items[1])
    labels = [None if e["type"] == "separator" else e["label"] for e in menu]
    check(labels == MENU, "tray menu: %r" % labels)
    check(all(e["enabled"] and e["visible"] for e in menu), "tray menu entries: %r" % menu)
    return items


def quit_and_check_clean(app, session):
    helpers = [identity(p) for p in descendants(app.proc.pid) if p != app.proc.pid]
    app.menu_click("Quit")
    wait_until(lambda: app.proc.poll() is not None, 10, "the program to end after Quit")
    check(app.proc.returncode == 0, "Quit ended the program with code %s" % app.proc.returncode)

    def none_left():
        session.orphans()  # reaps the helpers that ended after the program
        return not [p for p in helpers if p and running(p)]
    wait_until(none_left, 10, "the program's helper processes %r to end" % helpers)


def wait_title(app, predicate, what, timeout=5):
    return wait_until(lambda: (lambda t: t if predicate(t) else None)(app.title()), timeout, what)


# ---------------------------------------------------------------- scenarios

def scenario_late_watcher(session, program, bus, shots):
    """No tray host at start: the program runs; a host that appears later gets both items."""
    app = App(session, program, bus, "late-watcher")
    try:
        step("starts without a watcher on the bus")
        app.wait_main()
        app.wait_page_drawn()
        check(app.alive(), "the program ended without a tray watcher")
        check(bus.items() == [], "items registered with no watcher: %r" % bus.items())
        step("registers both items when a watcher appears")
        session.start_watcher()
        wait_until(lambda: bus.has_owner(WATCHER), 10, "the fake watcher on the bus")
        check_tray_items(app, bus)
        step("Quit from the tray menu ends it with code 0 and leaves nothing behind")
        quit_and_check_clean(app, session)
    finally:
        app.close()
        session.stop_watcher()


def scenario_user_path(session, program, bus, shots):
    """The whole user path with a tray host present from the start."""
    session.start_watcher()
    wait_until(lambda: bus.has_owner(WATCHER), 10, "the fake watcher on the bus")
    app = App(session, program, bus, "user-path")
    try:
        step("main window: title, size, centred, fixed size, kept above")
        main = app.wait_main()
        sw, sh = app.display.size()
        check((main.width, main.height) == MAIN_SIZE, "main window size %dx%d" %
              (main.width, main.height))
        cx, cy = (sw - MAIN_SIZE[0]) // 2, (sh - MAIN_SIZE[1]) // 2
        check(abs(main.x - cx) <= 1 and abs(main.y - cy) <= 1,
              "main window at %d,%d, centred would be %d,%d" % (main.x, main.y, cx, cy))
        check(not main.resizable, "main window is resizable (min %r, max %r)" %
              (main.min_size, main.max_size))
        check("_NET_WM_STATE_ABOVE" in main.states, "main window states %r" % main.states)
        print("    WM_CLASS %r" % main.wm_class)

        step("two tray items with the menu")
        check_tray_items(app, bus)
        app.wait_page_drawn()
        app.screenshot(app.main_id, os.path.join(shots, "main.png"))

        step("Pause / Resume starts the countdown: tray title 19:59, 19:58")
        app.menu_click("Pause / Resume")
        wait_title(app, lambda t: t == "19:59", "tray title 19:59")
        wait_title(app, lambda t: t == "19:58", "tray title 19:58 after 19:59", timeout=3)
        app.menu_click("Pause / Resume")
        paused_at = time.monotonic()

        step("a close request hides the main window; the program lives on")
        app.close_request(app.main_id)
        wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
        check(app.alive(), "the program ended on a close request")
        check(app.window(app.main_id) is not None, "the main window was destroyed")

        step("a left click on either tray icon brings it back")
        for index, icon in enumerate(("configured", "menu")):
            if index:
                app.close_request(app.main_id)
                wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide")
            app.bus.activate(app.items()[index])
            wait_until(lambda: app.mapped(app.main_id), 5,
                       "the main window after Activate on the %s icon" % icon)

        step("so does Show Verdalune after another close")
        app.close_request(app.main_id)
        wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide again")
        app.menu_click("Show Verdalune")
        wait_until(lambda: app.mapped(app.main_id), 5, "the main window after Show Verdalune")

        step("the second Pause / Resume paused the countdown")
        # A tick already under way when the toggle landed may still set a title;
        # one period later the title stands, and must keep standing.
        wait_until(lambda: time.monotonic() - paused_at >= 1.5, 2, "one tick period")
        stood = app.title()
        wait_until(lambda: time.monotonic() - paused_at >= 3.0, 2, "two more tick periods")
        check(app.title() == stood, "the countdown went on after pausing: %s then %s" %
              (stood, app.title()))
        check(secs(stood) <= secs("19:58"), "paused at %s" % stood)

        step("the play button in the window resumes it from where it stood")
        app.wait_page_drawn()
        app.click_control(0)
        expected = "%02d:%02d" % divmod(secs(stood) - 1, 60)
        wait_title(app, lambda t: t != stood, "the countdown to resume after play")
        check(app.title() == expected, "after play the title went from %s to %s, not %s" %
              (stood, app.title(), expected))

        step("⤡ hides the main window and shows the mini window: 200x80 at 20,20, no frame")
        app.click_control(MINI_DX)
        mini = wait_until(app.find_mini, 10, "the mini window")
        wait_until(lambda: not app.mapped(app.main_id), 5, "the main window to hide for the mini")
        check((mini.width, mini.height) == MINI_SIZE, "mini size %dx%d" %
              (mini.width, mini.height))
        check((mini.x, mini.y) == (20, 20), "mini at %d,%d" % (mini.x, mini.y))
        check(mini.frameless, "the mini window asks for a frame")
        check("_NET_WM_STATE_ABOVE" in mini.states, "mini states %r" % mini.states)
        check("_NET_WM_STATE_SKIP_TASKBAR" in mini.states, "mini states %r" % mini.states)
        check(not mini.resizable, "the mini window is resizable")
        expand = wait_until(lambda: mini_drawn(app), 10, "the mini page drawn, running")
        app.screenshot(app.mini_id, os.path.join(shots, "mini.png"))

        step("⤢ brings the main window back and hides the mini window")
        app.click(app.mini_id, *expand)
        wait_until(lambda: app.mapped(app.main_id), 5, "the main window after ⤢")
        wait_until(lambda: not app.mapped(app.mini_id), 5, "the mini window to hide after ⤢")

        step("📊 opens the summary overlay; a click beside it closes it")
        app.wait_page_drawn()
        app.click_control(SUMMARY_DX)
        wait_until(lambda: app.play_button() is None, 5, "the summary overlay over the page")
        app.screenshot(app.main_id, os.path.join(shots, "summary.png"))
        app.click(app.main_id, 8, MAIN_SIZE[1] - 8)
        wait_until(app.play_button, 5, "the page again after closing the summary")

        step("a skip into a break: break overlay in the main window, mini window hidden")
        app.click_control(MINI_DX)
        wait_until(lambda: app.mapped(app.mini_id) and not app.mapped(app.main_id), 5,
                   "the mini window in place of the main one")
        app.menu_click("Show Verdalune")
        wait_until(lambda: app.mapped(app.main_id), 5, "the main window beside the mini")
        check(app.mapped(app.mini_id), "Show Verdalune hid the mini window")
        app.wait_page_drawn()
        app.click_control(SKIP_DX)
        wait_until(lambda: not app.mapped(app.mini_id), 5, "the break to hide the mini window")
        check(app.mapped(app.main_id), "the main window is not shown in the break")
        px = wait_until(lambda: break_overlay(app), 5, "the break overlay in the main window")
        images.write_png(os.path.join(shots, "break.png"), px)

        step("Quit ends the program with code 0 and leaves no process behind")
        quit_and_check_clean(app, session)
    finally:
        app.close()


def mini_drawn(app):
    """Once the mini page has drawn a running record its play button shows the
    pause symbol in colour (the work phase's, or the emoji font's own) where the
    markup had a grey play symbol; answers the centre of the ⤢ button then."""
    px = app.capture(app.mini_id)
    if px is None:
        return None
    if images.count_saturated(px, (128, 20, 162, 60)) < 20:
        return None
    return images.bright_centre(px, (150, 0, px.width, px.height // 2 + 4))


def break_overlay(app):
    px = app.capture(app.main_id)
    if px is None:
        return None
    total = px.width * px.height
    # Close enough to tell the overlay's backdrop from the page's own #0b0b0d.
    backdrop = images.count_colour(px, BREAK_BACKDROP, 2)
    green = images.count_colour(px, BREAK_GREEN, 20)
    return px if backdrop > total // 2 and green > 200 else None


# ---------------------------------------------------------------- main

def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cmake")
    parser.add_argument("--build-dir")
    parser.add_argument("--program")
    parser.add_argument("--shots", required=True)
    parser.add_argument("--keep", action="store_true", help="keep the session folder")
    args = parser.parse_args()
    os.makedirs(args.shots, exist_ok=True)

    prefix = tempfile.mkdtemp(prefix="vl-prefix-")
    failures = 0
    try:
        if args.program:
            program = args.program
        else:
            print("installation into a temporary prefix", flush=True)
            install(args.cmake, args.build_dir, prefix)
            program = check_installation(prefix)
        for scenario in (scenario_late_watcher, scenario_user_path):
            print(scenario.__name__ + ": " + scenario.__doc__.strip(), flush=True)
            session = Session(keep_dir=args.shots).start()
            bus = Bus(session.bus_address)
            began = time.monotonic()
            try:
                scenario(session, program, bus, args.shots)
                print("  passed in %.1f s" % (time.monotonic() - began), flush=True)
            except Exception:
                failures += 1
                print("  FAILED:", flush=True)
                traceback.print_exc()
                for name in ("late-watcher", "user-path"):
                    text = session.log_of(name)
                    if text:
                        print("---- program output (%s), last lines:\n%s" %
                              (name, "\n".join(text.splitlines()[-40:])))
            finally:
                bus.close()
                session.close(keep_files=args.keep)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    print("end-to-end: %s" % ("FAILED" if failures else "passed"), flush=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
