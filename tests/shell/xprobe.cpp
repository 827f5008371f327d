/*
 * Reads what the X server holds for a GTK window and gives input the way a user or window manager
 * would, all over the default GDK display's Xlib connection. observe syncs with the server, then
 * gathers the window's size, depth, root position, _NET_WM_STATE names, Motif decoration hints and
 * normal size hints into one XState. The input helpers send WM_DELETE_WINDOW, fake pointer, button
 * and key events through XTest, or set the focus. Each helper flushes so its requests leave at
 * once. shown_popups lists the mapped override-redirect children of the root.
 */
#include "xprobe.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>

namespace verdalune::testkit {

namespace {

Display* xdisplay() { return gdk_x11_display_get_xdisplay(gdk_display_get_default()); }

::Window xid(GtkWidget* window) { return gdk_x11_window_get_xid(gtk_widget_get_window(window)); }

}  // namespace

XState observe(GtkWidget* window) {
    Display* d = xdisplay();
    const ::Window w = xid(window);
    // XSync waits until the server has handled every request sent so far, so the reads below see
    // what GTK has already asked for.
    XSync(d, False);
    XState s;
    XWindowAttributes attrs;
    XGetWindowAttributes(d, w, &attrs);
    s.width = attrs.width;
    s.height = attrs.height;
    s.depth = attrs.depth;
    ::Window child;
    // Translating the window's own origin (0,0) into root coordinates gives its on-screen position
    // even when it sits inside a frame window.
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &s.x, &s.y, &child);

    Atom type;
    int format;
    unsigned long count;
    unsigned long after;
    unsigned char* data = nullptr;
    // Up to 64 atoms are read; each atom is turned into its name, and every name and the data are
    // freed with XFree.
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM,
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        auto* atoms = reinterpret_cast<Atom*>(data);
        for (unsigned long i = 0; i < count; ++i) {
            char* name = XGetAtomName(d, atoms[i]);
            s.net_wm_state.insert(name);
            XFree(name);
        }
        XFree(data);
    }
    data = nullptr;
    const Atom motif = XInternAtom(d, "_MOTIF_WM_HINTS", False);
    if (XGetWindowProperty(d, w, motif, 0, 5, False, motif, &type, &format, &count, &after,
                           &data) == Success &&
        data) {
        auto* hints = reinterpret_cast<long*>(data);
        // The first Motif field holds flags: bit value 2 marks the third field, the decorations,
        // as set, and 0 there asks for none; fewer than three fields leaves undecorated false.
        s.undecorated = count >= 3 && (hints[0] & 2) && hints[2] == 0;
        XFree(data);
    }
    XSizeHints hints;
    long supplied = 0;
    if (XGetWMNormalHints(d, w, &hints, &supplied)) {
        // Fixed only when both minimum and maximum are given, equal each other and equal the
        // current size: a 200x80 window with 200x80 minimum and maximum counts, one with only a
        // minimum does not.
        s.fixed_size = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                       hints.min_width == hints.max_width && hints.min_height == hints.max_height &&
                       hints.min_width == s.width && hints.min_height == s.height;
    }
    return s;
}

void send_close_button(GtkWidget* window) {
    Display* d = xdisplay();
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = xid(window);
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // Sent straight to the window with no event mask, so it goes to the client that made the
    // window, as a window manager's message would.
    XSendEvent(d, xid(window), False, NoEventMask, &e);
    XFlush(d);
}

void pointer_to(int x, int y) {
    Display* d = xdisplay();
    // Screen -1 moves the pointer on the current screen.
    XTestFakeMotionEvent(d, -1, x, y, CurrentTime);
    XFlush(d);
}

void primary_button(bool down) { pointer_button(1, down); }

void pointer_button(int button, bool down) {
    Display* d = xdisplay();
    XTestFakeButtonEvent(d, static_cast<unsigned>(button), down ? True : False, CurrentTime);
    XFlush(d);
}

void key_chord(const std::vector<unsigned long>& keysyms) {
    Display* d = xdisplay();
    std::vector<KeyCode> codes;
    for (unsigned long keysym : keysyms) codes.push_back(XKeysymToKeycode(d, keysym));
    for (KeyCode code : codes) XTestFakeKeyEvent(d, code, True, CurrentTime);
    // Releasing in reverse keeps the modifier held until the last key is up, e.g. Shift down, F10
    // down, F10 up, Shift up.
    for (auto it = codes.rbegin(); it != codes.rend(); ++it) {
        XTestFakeKeyEvent(d, *it, False, CurrentTime);
    }
    XFlush(d);
}

void give_focus(GtkWidget* window) {
    Display* d = xdisplay();
    XSetInputFocus(d, xid(window), RevertToParent, CurrentTime);
    XFlush(d);
}

std::set<unsigned long> shown_popups() {
    Display* d = xdisplay();
    XSync(d, False);
    std::set<unsigned long> out;
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    // A window of another client may go between the two requests.
    GdkDisplay* display = gdk_display_get_default();
    // With the trap, the X error from such a vanished window is dropped; XGetWindowAttributes then
    // returns zero and the window is left out.
    gdk_x11_display_error_trap_push(display);
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attrs;
            if (XGetWindowAttributes(d, children[i], &attrs) && attrs.override_redirect &&
                attrs.map_state == IsViewable) {
                out.insert(children[i]);
            }
        }
        if (children) XFree(children);
    }
    gdk_x11_display_error_trap_pop_ignored(display);
    return out;
}

}  // namespace verdalune::testkit
