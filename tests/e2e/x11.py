"""What a window manager would see of a client on the X server: top-level
windows with their titles, geometry, map state and the hints the client set,
close requests as WM_DELETE_WINDOW client messages, and window pixels.

Plain ctypes over libX11, so no extra Python package is needed. X errors (a
window that vanished between two requests) are caught and turned into None
instead of the default handler ending the process."""

import ctypes
import ctypes.util
from ctypes import (POINTER, Structure, Union, byref, c_char_p, c_int, c_long, c_uint,
                    c_ulong, c_void_p, c_ubyte, c_char, CFUNCTYPE)

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")

Window = c_ulong
Atom = c_ulong


class XErrorEvent(Structure):
    _fields_ = [("type", c_int), ("display", c_void_p), ("resourceid", c_ulong),
                ("serial", c_ulong), ("error_code", c_ubyte), ("request_code", c_ubyte),
                ("minor_code", c_ubyte)]


class XWindowAttributes(Structure):
    _fields_ = [("x", c_int), ("y", c_int), ("width", c_int), ("height", c_int),
                ("border_width", c_int), ("depth", c_int), ("visual", c_void_p),
                ("root", Window), ("class_", c_int), ("bit_gravity", c_int),
                ("win_gravity", c_int), ("backing_store", c_int), ("backing_planes", c_ulong),
                ("backing_pixel", c_ulong), ("save_under", c_int), ("colormap", c_ulong),
                ("map_installed", c_int), ("map_state", c_int), ("all_event_masks", c_long),
                ("your_event_mask", c_long), ("do_not_propagate_mask", c_long),
                ("override_redirect", c_int), ("screen", c_void_p)]


class XClientMessageData(Union):
    _fields_ = [("b", c_char * 20), ("s", ctypes.c_short * 10), ("l", c_long * 5)]


class XClientMessageEvent(Structure):
    _fields_ = [("type", c_int), ("serial", c_ulong), ("send_event", c_int),
                ("display", c_void_p), ("window", Window), ("message_type", Atom),
                ("format", c_int), ("data", XClientMessageData)]


class XEvent(Union):
    _fields_ = [("xclient", XClientMessageEvent), ("pad", c_long * 24)]


class XImageFuncs(Structure):
    _fields_ = [("create_image", c_void_p), ("destroy_image", CFUNCTYPE(c_int, c_void_p)),
                ("get_pixel", c_void_p), ("put_pixel", c_void_p), ("sub_image", c_void_p),
                ("add_pixel", c_void_p)]


class XImage(Structure):
    _fields_ = [("width", c_int), ("height", c_int), ("xoffset", c_int), ("format", c_int),
                ("data", c_void_p), ("byte_order", c_int), ("bitmap_unit", c_int),
                ("bitmap_bit_order", c_int), ("bitmap_pad", c_int), ("depth", c_int),
                ("bytes_per_line", c_int), ("bits_per_pixel", c_int), ("red_mask", c_ulong),
                ("green_mask", c_ulong), ("blue_mask", c_ulong), ("obdata", c_void_p),
                ("f", XImageFuncs)]


_ErrorHandler = CFUNCTYPE(c_int, c_void_p, POINTER(XErrorEvent))

_xlib.XOpenDisplay.restype = c_void_p
_xlib.XOpenDisplay.argtypes = [c_char_p]
_xlib.XCloseDisplay.argtypes = [c_void_p]
_xlib.XDefaultRootWindow.restype = Window
_xlib.XDefaultRootWindow.argtypes = [c_void_p]
_xlib.XInternAtom.restype = Atom
_xlib.XInternAtom.argtypes = [c_void_p, c_char_p, c_int]
_xlib.XGetAtomName.restype = c_void_p
_xlib.XGetAtomName.argtypes = [c_void_p, Atom]
_xlib.XQueryTree.argtypes = [c_void_p, Window, POINTER(Window), POINTER(Window),
                             POINTER(POINTER(Window)), POINTER(c_uint)]
_xlib.XGetWindowAttributes.argtypes = [c_void_p, Window, POINTER(XWindowAttributes)]
_xlib.XGetWindowProperty.argtypes = [c_void_p, Window, Atom, c_long, c_long, c_int, Atom,
                                     POINTER(Atom), POINTER(c_int), POINTER(c_ulong),
                                     POINTER(c_ulong), POINTER(ctypes.c_void_p)]
_xlib.XFree.argtypes = [c_void_p]
_xlib.XSendEvent.argtypes = [c_void_p, Window, c_int, c_long, POINTER(XEvent)]
_xlib.XSync.argtypes = [c_void_p, c_int]
_xlib.XSetErrorHandler.argtypes = [_ErrorHandler]
_xlib.XSetErrorHandler.restype = c_void_p
_xlib.XGetImage.restype = POINTER(XImage)
_xlib.XGetImage.argtypes = [c_void_p, Window, c_int, c_int, c_uint, c_uint, c_ulong, c_int]
_xlib.XTranslateCoordinates.argtypes = [c_void_p, Window, Window, c_int, c_int, POINTER(c_int),
                                        POINTER(c_int), POINTER(Window)]
_xlib.XDisplayWidth.argtypes = [c_void_p, c_int]
_xlib.XDisplayHeight.argtypes = [c_void_p, c_int]

_errors = []


@_ErrorHandler
def _on_error(_display, event):
    _errors.append(event.contents.error_code)
    return 0


_xlib.XSetErrorHandler(_on_error)

IS_UNMAPPED, IS_UNVIEWABLE, IS_VIEWABLE = 0, 1, 2
ZPIXMAP = 2
ALL_PLANES = 0xFFFFFFFF
CLIENT_MESSAGE = 33


class Display:
    def __init__(self, name):
        self._d = _xlib.XOpenDisplay(name.encode())
        if not self._d:
            raise RuntimeError("cannot open X display " + name)
        self.root = _xlib.XDefaultRootWindow(self._d)
        self._atoms = {}

    def close(self):
        if self._d:
            _xlib.XCloseDisplay(self._d)
            self._d = None

    def size(self):
        return _xlib.XDisplayWidth(self._d, 0), _xlib.XDisplayHeight(self._d, 0)

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = _xlib.XInternAtom(self._d, name.encode(), 0)
        return self._atoms[name]

    def atom_name(self, atom):
        p = _xlib.XGetAtomName(self._d, atom)
        if not p:
            return None
        name = ctypes.string_at(p).decode()
        _xlib.XFree(p)
        return name

    def _guarded(self, fn):
        """Runs fn, syncs, and answers None when the server reported an error."""
        del _errors[:]
        result = fn()
        _xlib.XSync(self._d, 0)
        return None if _errors else result

    def top_level(self):
        root_ret, parent_ret = Window(), Window()
        children = POINTER(Window)()
        n = c_uint()
        if not _xlib.XQueryTree(self._d, self.root, byref(root_ret), byref(parent_ret),
                                byref(children), byref(n)):
            return []
        out = [children[i] for i in range(n.value)]
        if children:
            _xlib.XFree(children)
        return out

    def attributes(self, win):
        attrs = XWindowAttributes()

        def get():
            return attrs if _xlib.XGetWindowAttributes(self._d, win, byref(attrs)) else None
        return self._guarded(get)

    def property(self, win, name):
        """(type name, format, items) or None. Format-32 items are ints, format-8 bytes."""
        actual_type, actual_format = Atom(), c_int()
        nitems, after = c_ulong(), c_ulong()
        data = ctypes.c_void_p()

        def get():
            return _xlib.XGetWindowProperty(self._d, win, self.atom(name), 0, 1 << 20, 0, 0,
                                            byref(actual_type), byref(actual_format),
                                            byref(nitems), byref(after), byref(data))
        status = self._guarded(get)
        if status is None or status != 0 or actual_type.value == 0:
            if data:
                _xlib.XFree(data)
            return None
        fmt, n = actual_format.value, nitems.value
        if fmt == 32:
            items = list((c_long * n).from_address(data.value))
        elif fmt == 16:
            items = list((ctypes.c_short * n).from_address(data.value))
        else:
            items = ctypes.string_at(data.value, n)
        _xlib.XFree(data)
        return self.atom_name(actual_type.value), fmt, items

    def text(self, win, name):
        prop = self.property(win, name)
        if prop is None or prop[1] != 8:
            return None
        return prop[2].decode("utf-8", "replace")

    def cardinals(self, win, name):
        prop = self.property(win, name)
        return None if prop is None or prop[1] != 32 else [v & 0xFFFFFFFF for v in prop[2]]

    def atoms(self, win, name):
        values = self.cardinals(win, name)
        return None if values is None else [self.atom_name(v) for v in values]

    def send_delete_request(self, win):
        """A close request as a window manager sends it (the close button)."""
        event = XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = win
        event.xclient.message_type = self.atom("WM_PROTOCOLS")
        event.xclient.format = 32
        event.xclient.data.l[0] = self.atom("WM_DELETE_WINDOW")
        event.xclient.data.l[1] = 0
        return self._guarded(lambda: _xlib.XSendEvent(self._d, win, 0, 0, byref(event))) \
            is not None

    def origin(self, win):
        """The window's top-left corner in root coordinates."""
        x, y, child = c_int(), c_int(), Window()

        def get():
            return _xlib.XTranslateCoordinates(self._d, win, self.root, 0, 0, byref(x),
                                               byref(y), byref(child))
        return None if not self._guarded(get) else (x.value, y.value)

    def pixels(self, win, width, height):
        """The window's pixels as 32-bit little-endian BGRx rows, or None."""
        image = self._guarded(lambda: _xlib.XGetImage(self._d, win, 0, 0, width, height,
                                                      ALL_PLANES, ZPIXMAP))
        if not image:
            return None
        img = image.contents
        try:
            if img.bits_per_pixel != 32:
                raise RuntimeError("unexpected X image depth %d" % img.bits_per_pixel)
            raw = ctypes.string_at(img.data, img.bytes_per_line * img.height)
            return Pixels(img.width, img.height, img.bytes_per_line, raw)
        finally:
            img.f.destroy_image(ctypes.cast(image, c_void_p))


class Pixels:
    """A captured image: width × height, 4 bytes a pixel (B, G, R, x)."""

    def __init__(self, width, height, stride, raw):
        self.width, self.height, self.stride, self.raw = width, height, stride, raw

    def rgb(self, x, y):
        i = y * self.stride + x * 4
        return self.raw[i + 2], self.raw[i + 1], self.raw[i]

    def rgb_bytes(self):
        """Packed RGB, rows top to bottom, no padding."""
        out = bytearray(self.width * self.height * 3)
        for y in range(self.height):
            row = self.raw[y * self.stride:y * self.stride + self.width * 4]
            base = y * self.width * 3
            line = bytearray(self.width * 3)
            line[0::3] = row[2::4]
            line[1::3] = row[1::4]
            line[2::3] = row[0::4]
            out[base:base + self.width * 3] = line
        return bytes(out)


class WindowInfo:
    """One top-level window as a window manager would read it."""

    def __init__(self, display, win):
        self.id = win
        self.attrs = display.attributes(win)
        self.pid = None
        pids = display.cardinals(win, "_NET_WM_PID")
        if pids:
            self.pid = pids[0]
        self.title = display.text(win, "_NET_WM_NAME") or display.text(win, "WM_NAME")
        self.mapped = self.attrs is not None and self.attrs.map_state == IS_VIEWABLE
        self.width = self.attrs.width if self.attrs else 0
        self.height = self.attrs.height if self.attrs else 0
        self.x = self.attrs.x if self.attrs else 0
        self.y = self.attrs.y if self.attrs else 0
        self.states = display.atoms(win, "_NET_WM_STATE") or []
        self.window_type = display.atoms(win, "_NET_WM_WINDOW_TYPE") or []
        hints = display.cardinals(win, "_MOTIF_WM_HINTS")
        # flags bit 1 (MWM_HINTS_DECORATIONS) with decorations 0: no frame at all.
        self.frameless = bool(hints) and len(hints) >= 3 and bool(hints[0] & 2) and hints[2] == 0
        normal = display.cardinals(win, "WM_NORMAL_HINTS")
        self.min_size = self.max_size = None
        if normal and len(normal) >= 9:
            if normal[0] & (1 << 4):
                self.min_size = (normal[5], normal[6])
            if normal[0] & (1 << 5):
                self.max_size = (normal[7], normal[8])
        wm_class = display.property(win, "WM_CLASS")
        self.wm_class = None
        if wm_class and wm_class[1] == 8:
            self.wm_class = [p.decode() for p in wm_class[2].split(b"\0") if p]

    @property
    def resizable(self):
        return not (self.min_size is not None and self.min_size == self.max_size)

    def __repr__(self):
        return "<window 0x%x %r pid=%s %dx%d+%d+%d %s>" % (
            self.id, self.title, self.pid, self.width, self.height, self.x, self.y,
            "mapped" if self.mapped else "unmapped")


def windows_of(display, pid):
    """Top-level windows that the process with this pid set as its own."""
    out = []
    for win in display.top_level():
        info = WindowInfo(display, win)
        if info.attrs is not None and info.pid == pid:
            out.append(info)
    return out
