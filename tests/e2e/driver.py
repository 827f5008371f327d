"""Drives a running Verdalune from outside, as a user and a desktop would: finds
its windows on the X server, reads and clicks the tray over D-Bus, clicks the
pages' controls at places found on screenshots."""

import os
import subprocess
import time

import images
from session import wait_until
from x11 import Display, windows_of

TITLE = "Verdalune"
MAIN_SIZE = (420, 600)
MINI_SIZE = (200, 80)

# Colours the pages draw: the markup's focus colour before the first drawing,
# the work phase's colour once the script has drawn a record.
MARKUP_FOCUS = (0xFF, 0x64, 0x44)
WORK = (0xFF, 0x5C, 0x3A)
BREAK_BACKDROP = (7, 16, 12)
BREAK_GREEN = (0x3A, 0xFF, 0xB4)

# The control row of the main page: centres relative to the play button's.
SKIP_DX, MINI_DX, SUMMARY_DX = 61, 111, 161


def _focus_like(rgb):
    r, g, b = rgb
    return r >= 230 and 70 <= g <= 120 and 40 <= b <= 90


class App:
    def __init__(self, session, program, bus, name="verdalune"):
        self.session = session
        self.bus = bus
        self.display = Display(session.display)
        self.started = time.monotonic()
        self.proc = session.spawn([program], name)
        self.name = name
        self.main_id = None
        self.mini_id = None

    # ---------------------------------------------------------------- process
    def alive(self):
        return self.proc.poll() is None

    def expect_alive(self):
        """Fails at once, with the program's last output, when it has ended."""
        if self.proc.poll() is not None:
            raise AssertionError("the program ended with code %s:\n%s" %
                                 (self.proc.returncode, self.log()[-3000:]))

    def log(self):
        return self.session.log_of(self.name)

    def close(self):
        self.display.close()

    # ---------------------------------------------------------------- windows
    def windows(self):
        self.expect_alive()
        return [w for w in windows_of(self.display, self.proc.pid) if w.title == TITLE]

    def window(self, win_id):
        self.expect_alive()
        for w in windows_of(self.display, self.proc.pid):
            if w.id == win_id:
                return w
        return None

    def wait_main(self, timeout=30):
        """The first mapped window titled Verdalune: the main window."""
        def found():
            self.expect_alive()
            mapped = [w for w in self.windows() if w.mapped]
            return mapped[0] if mapped else None
        info = wait_until(found, timeout, "the main window to be mapped", interval=0.01)
        self.main_id = info.id
        return info

    def mapped(self, win_id):
        w = self.window(win_id) if win_id else None
        return w is not None and w.mapped

    def find_mini(self):
        for w in self.windows():
            if w.id != self.main_id and w.mapped:
                self.mini_id = w.id
                return w
        return None

    def capture(self, win_id):
        w = self.window(win_id)
        if w is None or not w.mapped:
            return None
        return self.display.pixels(win_id, w.width, w.height)

    def screenshot(self, win_id, path):
        px = wait_until(lambda: self.capture(win_id), 5, "a capture of window 0x%x" % win_id)
        images.write_png(path, px)
        return px

    def close_request(self, win_id):
        assert self.display.send_delete_request(win_id), "the close request could not be sent"

    # ---------------------------------------------------------------- main page
    def play_button(self, px=None):
        """Centre of the play button in window coordinates and its colour, or None."""
        px = px or self.capture(self.main_id)
        if px is None:
            return None
        centre = images.find_disc(px, _focus_like, 50, box=(0, px.height // 2, px.width,
                                                             px.height))
        if centre is None:
            return None
        # Above the symbol, inside the disc: the button's own face.
        return centre, px.rgb(centre[0], centre[1] - 22)

    def wait_page_drawn(self, timeout=30):
        """Until the main page's script has drawn a work-phase record: the play
        button turns from the markup's colour to the work phase's."""
        def drawn():
            found = self.play_button()
            return found if found and images.near(found[1], WORK, 3) else None
        return wait_until(drawn, timeout, "the main page's first drawing", interval=0.05)[0]

    def click(self, win_id, x, y):
        ox, oy = self.display.origin(win_id)
        subprocess.run(["xdotool", "mousemove", "--sync", str(ox + x), str(oy + y),
                        "click", "1"], env=self.session.env(), check=True)
        # Away from every control, so no hover state stays on a button.
        subprocess.run(["xdotool", "mousemove", "1279", "1023"], env=self.session.env(),
                       check=True)

    def click_control(self, dx):
        (x, y), _ = wait_until(self.play_button, 5, "the play button on screen")
        self.click(self.main_id, x + dx, y)

    # ---------------------------------------------------------------- tray
    def items(self):
        self.expect_alive()
        return self.bus.items()

    def wait_items(self, count=2, timeout=15):
        return wait_until(lambda: (lambda i: i if len(i) >= count else None)(self.items()),
                          timeout, "%d tray items registered" % count)

    def title(self):
        return self.bus.item_prop(self.items()[0], "Title")

    def menu_click(self, label):
        items = self.items()
        assert len(items) >= 2, "the tray menu item is not registered: %r" % items
        self.bus.click_menu(items[1], label)


def secs(title):
    m, s = title.split(":")
    return int(m) * 60 + int(s)


def install(cmake, build_dir, prefix):
    subprocess.run([cmake, "--install", build_dir, "--prefix", prefix], check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(prefix, "bin", "verdalune")
