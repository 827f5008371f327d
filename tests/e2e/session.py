"""A desktop session of our own for one program under test: an Xvfb screen, a
private D-Bus session bus (no service activation, so nothing else starts on
it), an optional fake tray watcher, and the program itself, with every
process it leaves behind found and reported.

The harness process makes itself a child subreaper, so helper processes that
the program starts and that outlive it are re-parented here, where they can
be seen and cleaned up instead of drifting to init."""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PR_SET_CHILD_SUBREAPER = 36

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%s</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Timeout(AssertionError):
    pass


def wait_until(condition, timeout, what, interval=0.02):
    """Polls condition until it gives a true value, which it returns; fails
    with `what` after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def become_subreaper():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


# ---------------------------------------------------------------- processes

def proc_stat(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            text = f.read()
    except OSError:
        return None
    # The command name may hold spaces and parentheses; fields follow the last ')'.
    rest = text[text.rindex(")") + 2:].split()
    return {"state": rest[0], "ppid": int(rest[1]), "utime": int(rest[11]),
            "stime": int(rest[12]), "starttime": int(rest[19]),
            "comm": text[text.index("(") + 1:text.rindex(")")]}


def all_pids():
    return [int(p) for p in os.listdir("/proc") if p.isdigit()]


def descendants(root):
    """Live pids in the tree under root (root included when alive)."""
    children = {}
    for pid in all_pids():
        st = proc_stat(pid)
        if st is not None and st["state"] != "Z":
            children.setdefault(st["ppid"], []).append(pid)
    out, todo = [], [root]
    if proc_stat(root) is None:
        return []
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(children.get(pid, []))
    return out


def process_tree_stats(root):
    """CPU ticks, thread count and process count of the tree under root."""
    ticks = threads = procs = 0
    for pid in descendants(root):
        st = proc_stat(pid)
        if st is None:
            continue
        procs += 1
        ticks += st["utime"] + st["stime"]
        try:
            with open("/proc/%d/status" % pid) as f:
                for line in f:
                    if line.startswith("Threads:"):
                        threads += int(line.split()[1])
        except OSError:
            pass
    return {"ticks": ticks, "threads": threads, "processes": procs}


def memory_of(pid):
    """PSS and USS (private clean + private dirty) of one process in KiB."""
    pss = uss = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key == "Pss":
                    pss += int(rest.split()[0])
                elif key in ("Private_Clean", "Private_Dirty"):
                    uss += int(rest.split()[0])
    except OSError:
        pass
    return pss, uss


def memory_of_tree(root):
    """Total PSS and USS in KiB over the tree under root."""
    pss = uss = 0
    for pid in descendants(root):
        p, u = memory_of(pid)
        pss += p
        uss += u
    return pss, uss


class Session:
    """Xvfb + private bus (+ watcher) in a temporary directory."""

    def __init__(self, screen="1280x1024x24", keep_dir=None):
        self.dir = tempfile.mkdtemp(prefix="vl-e2e-")
        self.screen = screen
        self.xvfb = self.bus = self.watcher = None
        self.display = self.bus_address = None
        self.helpers = []
        self.log_dir = keep_dir or self.dir

    # -- set-up
    def start(self):
        become_subreaper()
        self._start_xvfb()
        self._start_bus()
        return self

    def _start_xvfb(self):
        rfd, wfd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(wfd), "-screen", "0", self.screen, "-nolisten", "tcp",
             "-noreset"], pass_fds=(wfd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "xvfb.log"), "w"))
        os.close(wfd)
        number = b""
        with os.fdopen(rfd, "rb") as pipe:
            while not number.endswith(b"\n"):
                part = pipe.read(1)
                if not part:
                    raise RuntimeError("Xvfb did not start (see %s/xvfb.log)" % self.dir)
                number += part
        self.display = ":" + number.decode().strip()

    def _start_bus(self):
        conf = os.path.join(self.dir, "bus.conf")
        with open(conf, "w") as f:
            f.write(BUS_CONFIG % self.dir)
        rfd, wfd = os.pipe()
        self.bus = subprocess.Popen(
            ["dbus-daemon", "--nofork", "--config-file=" + conf, "--print-address=%d" % wfd],
            pass_fds=(wfd,), stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "bus.log"), "w"))
        os.close(wfd)
        line = b""
        with os.fdopen(rfd, "rb") as pipe:
            while not line.endswith(b"\n"):
                part = pipe.read(1)
                if not part:
                    raise RuntimeError("dbus-daemon did not start")
                line += part
        self.bus_address = line.decode().strip()

    def env(self, extra=None):
        """The environment of a program started in this session: our display and
        bus, X11 rather than Wayland, and private home and XDG folders."""
        home = os.path.join(self.dir, "home")
        env = {k: v for k, v in os.environ.items()
               if k not in ("WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
                            "XDG_RUNTIME_DIR", "SESSION_MANAGER")}
        runtime = os.path.join(self.dir, "runtime")
        for d in (home, runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        env.update({
            "DISPLAY": self.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus_address,
            "GDK_BACKEND": "x11",
            "HOME": home,
            "XDG_RUNTIME_DIR": runtime,
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local/share"),
            # No accessibility bus or GVfs daemons: nothing here would serve them.
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "GSETTINGS_BACKEND": "memory",
        })
        env.update(extra or {})
        return env

    def start_watcher(self):
        self.watcher = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "fake_watcher.py")], env=self.env(),
            stdout=subprocess.DEVNULL,
            stderr=open(os.path.join(self.dir, "watcher.log"), "a"))
        return self.watcher

    def stop_watcher(self):
        if self.watcher is not None and self.watcher.poll() is None:
            self.watcher.terminate()
            self.watcher.wait(5)
        self.watcher = None

    def spawn(self, argv, name, extra_env=None):
        log = open(os.path.join(self.log_dir, name + ".log"), "w")
        proc = subprocess.Popen(argv, env=self.env(extra_env), stdout=log,
                                stderr=subprocess.STDOUT, start_new_session=True)
        self.helpers.append(proc)
        return proc

    def log_of(self, name):
        try:
            with open(os.path.join(self.log_dir, name + ".log")) as f:
                return f.read()
        except OSError:
            return ""

    # -- processes left behind
    def orphans(self):
        """Processes re-parented to this harness that are none of its own helpers."""
        own = {os.getpid()}
        for p in (self.xvfb, self.bus, self.watcher, *self.helpers):
            if p is not None:
                own.add(p.pid)
        out = []
        for pid in all_pids():
            st = proc_stat(pid)
            if st is None or st["ppid"] != os.getpid() or pid in own:
                continue
            if st["state"] == "Z":
                try:
                    os.waitpid(pid, os.WNOHANG)
                except ChildProcessError:
                    pass
                continue
            out.append((pid, st["comm"]))
        return out

    def kill_tree(self, proc):
        if proc is None:
            return
        for pid in descendants(proc.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            pass

    # -- tear-down
    def close(self, keep_files=False):
        for proc in self.helpers:
            if proc.poll() is None:
                self.kill_tree(proc)
        for pid, _ in self.orphans():
            try:
                os.kill(pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self.stop_watcher()
        for proc in (self.bus, self.xvfb):
            if proc is not None and proc.poll() is None:
                proc.terminate()
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        deadline = time.monotonic() + 5
        while self.orphans() and time.monotonic() < deadline:
            time.sleep(0.05)
        if not keep_files:
            shutil.rmtree(self.dir, ignore_errors=True)


def identity(pid):
    """(pid, start time): tells a process from a later one that reuses its pid."""
    st = proc_stat(pid)
    return None if st is None else (pid, st["starttime"])


def running(ident):
    """True while the process of identity() is alive (and not a zombie)."""
    st = proc_stat(ident[0])
    return st is not None and st["state"] != "Z" and st["starttime"] == ident[1]
