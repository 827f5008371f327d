"""A wall clock that the benchmark moves forward: the meters drain from the
wall clock, so a meter that has gone a quarter of an hour without a tap is
reached by moving the program's clock on rather than by waiting.

libfaketime is preloaded into the program's process only (FAKETIME_ONLY_CMDS;
its web processes inherit the preload but keep the real clock). It reads its
offset from a file on every reading of the wall clock (no cache, so a move
takes effect at the next tick); the monotonic clock, which the ticker and the
main loop's timers follow, stays the system's."""

import glob
import os

LIBRARY = "/usr/lib/*/faketime/libfaketimeMT.so.1"


def library():
    found = sorted(glob.glob(LIBRARY))
    if not found:
        raise RuntimeError("libfaketime is not installed (Debian package libfaketime)")
    return found[0]


class ShiftedClock:
    """A session whose programs see the wall clock `ahead` seconds ahead of
    the system's, as moved by ahead(); everything else is the session's."""

    def __init__(self, session, command):
        self._session = session
        self._file = os.path.join(session.dir, "clock-offset")
        self._env = {"LD_PRELOAD": library(), "FAKETIME_TIMESTAMP_FILE": self._file,
                     "FAKETIME_NO_CACHE": "1", "FAKETIME_DONT_FAKE_MONOTONIC": "1",
                     "FAKETIME_ONLY_CMDS": command}
        self.ahead(0)

    def ahead(self, seconds):
        # Written whole and renamed into place: a reading never sees half a file.
        part = self._file + ".part"
        with open(part, "w") as f:
            f.write("%+d\n" % seconds)
        os.replace(part, self._file)

    def spawn(self, argv, name, extra_env=None):
        return self._session.spawn(argv, name, {**self._env, **(extra_env or {})})

    def __getattr__(self, name):
        return getattr(self._session, name)
