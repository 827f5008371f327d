// The "window" group: a page shows, hides, moves and asks about its own
// window or, given a label, another one.
#include <memory>
#include <string>

#include "shell/gtk/dispatch.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

GtkWindow* gtk_of(const WindowRecord& w) { return GTK_WINDOW(w.window); }

// Returns false while the widget has no GDK window yet; otherwise it tests the given bit of the
// window's state flags.
bool has_state(const WindowRecord& w, GdkWindowState state) {
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    return gdk && (gdk_window_get_state(gdk) & state) != 0;
}

// Builds the JSON by hand; for example, 800 and 600 give {"width":800,"height":600}.
std::string size_json(int width, int height) {
    return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + "}";
}

std::string position_json(int x, int y) {
    return "{\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + "}";
}

void close(const Call& c, WindowRecord& w) {
    // Answered first: the page may be the one whose window goes.
    c.ok_null();
    // The close runs later from the main loop and finds the window again through a reference
    // rather than the record. A window already gone by then is skipped instead of being touched.
    post_later([ref = ref_of(w)] {
        if (const HeldWindow still = find_window(ref)) request_close(*still);
    });
}

void set_title(const Call& c, WindowRecord& w) {
    const auto title = js_member_string(c.args, "value");
    if (!title) return c.fail("\"value\" must be a string");
    gtk_window_set_title(gtk_of(w), title->c_str());
    c.ok_null();
}

// A non-boolean value fails before GTK is touched. The flag is also kept in the record because
// is_always_on_top answers from it rather than from GTK.
void set_always_on_top(const Call& c, WindowRecord& w) {
    const auto on = js_member_bool(c.args, "value");
    if (!on) return c.fail("\"value\" must be true or false");
    gtk_window_set_keep_above(gtk_of(w), *on ? TRUE : FALSE);
    w.always_on_top = *on;
    c.ok_null();
}

void start_dragging(const Call& c, WindowRecord& w) {
    if (!start_window_drag(w)) return c.fail("no primary mouse button is held on the window");
    c.ok_null();
}

// On a window that cannot be resized, nothing changes, yet the call still answers null.
void internal_toggle_maximize(const Call& c, WindowRecord& w) {
    GtkWindow* window = gtk_of(w);
    if (gtk_window_get_resizable(window)) {
        if (gtk_window_is_maximized(window)) {
            gtk_window_unmaximize(window);
        } else {
            gtk_window_maximize(window);
        }
    }
    c.ok_null();
}

// A window without a title answers the JSON empty string "".
void title(const Call& c, WindowRecord& w) {
    const char* text = gtk_window_get_title(gtk_of(w));
    c.ok(json_quote(text ? text : ""));
}

// The window's client area (inner) or its area with the window manager's
// frame (outer), in physical pixels as every size and position is answered:
// GDK gives both in logical pixels, which the scale factor relates.
template <bool outer>
GdkRectangle extents(const WindowRecord& w) {
    // This starts from the allocated size at 0,0. With a GDK window, outer replaces the whole
    // rectangle with the frame extents, while inner replaces only x and y with the origin and
    // keeps the allocated size. Without a GDK window, the position stays 0,0.
    GdkRectangle area{0, 0, gtk_widget_get_allocated_width(w.window),
                      gtk_widget_get_allocated_height(w.window)};
    if (GdkWindow* gdk = gtk_widget_get_window(w.window)) {
        if (outer) {
            gdk_window_get_frame_extents(gdk, &area);
        } else {
            gdk_window_get_origin(gdk, &area.x, &area.y);
        }
    }
    const int scale = gtk_widget_get_scale_factor(w.window);
    // For example, a logical area of 400x300 at 10,20 with scale 2 answers 800x600 at 20,40.
    return {area.x * scale, area.y * scale, area.width * scale, area.height * scale};
}

template <bool outer>
void size(const Call& c, WindowRecord& w) {
    const GdkRectangle area = extents<outer>(w);
    c.ok(size_json(area.width, area.height));
}

template <bool outer>
void position(const Call& c, WindowRecord& w) {
    const GdkRectangle area = extents<outer>(w);
    c.ok(position_json(area.x, area.y));
}

// The target window is ignored. A comma goes before every label once the string has grown past
// "[", so labels main and settings give ["main","settings"], in the map's iteration order.
void get_all_windows(const Call& c, WindowRecord&) {
    std::string out = "[";
    for (const auto& [id, other] : c.app.windows) {
        if (out.size() > 1) out += ',';
        out += json_quote(other->label);
    }
    c.ok(out + "]");
}

// Does the work, then answers null.
template <void (*work)(WindowRecord&)>
void act(const Call& c, WindowRecord& w) {
    work(w);
    c.ok_null();
}

// Answers true or false.
template <bool (*question)(const WindowRecord&)>
void ask(const Call& c, WindowRecord& w) {
    c.ok(bool_json(question(w)));
}

// Like ask, but for GTK getters that take the GtkWindow; their gboolean result is read as a truth
// value.
template <gboolean (*question)(GtkWindow*)>
void ask_gtk(const Call& c, WindowRecord& w) {
    c.ok(bool_json(question(gtk_of(w))));
}

bool minimized(const WindowRecord& w) { return has_state(w, GDK_WINDOW_STATE_ICONIFIED); }
bool fullscreen(const WindowRecord& w) { return has_state(w, GDK_WINDOW_STATE_FULLSCREEN); }
bool always_on_top(const WindowRecord& w) { return w.always_on_top; }
// Reads the widget's effective sensitivity, which also depends on its parents.
bool enabled(const WindowRecord& w) { return gtk_widget_is_sensitive(w.window); }

// The integer is answered as a bare JSON number.
void scale_factor(const Call& c, WindowRecord& w) {
    c.ok(std::to_string(gtk_widget_get_scale_factor(w.window)));
}

using WindowCommand = Command<WindowRecord&>;

// Searched by name in serve_window, and each handler receives the already resolved target. The act
// and ask entries wrap plain functions so that one handler shape fits every row.
constexpr WindowCommand kWindowCommands[] = {
    {"show", act<show_window>},
    {"hide", act<hide_window>},
    {"set_focus", act<focus_window>},
    {"center", act<center_window>},
    {"close", close},
    {"set_title", set_title},
    {"set_always_on_top", set_always_on_top},
    {"start_dragging", start_dragging},
    {"internal_toggle_maximize", internal_toggle_maximize},
    {"title", title},
    {"is_visible", ask<window_visible>},
    {"is_focused", ask_gtk<gtk_window_is_active>},
    {"is_decorated", ask_gtk<gtk_window_get_decorated>},
    {"is_resizable", ask_gtk<gtk_window_get_resizable>},
    {"is_maximized", ask_gtk<gtk_window_is_maximized>},
    {"is_minimized", ask<minimized>},
    {"is_fullscreen", ask<fullscreen>},
    {"is_always_on_top", ask<always_on_top>},
    {"is_closable", ask_gtk<gtk_window_get_deletable>},
    {"is_maximizable", ask<window_maximizable>},
    {"is_minimizable", ask<window_minimizable>},
    {"is_enabled", ask<enabled>},
    {"scale_factor", scale_factor},
    {"inner_size", size<false>},
    {"outer_size", size<true>},
    {"inner_position", position<false>},
    {"outer_position", position<true>},
    {"get_all_windows", get_all_windows},
};

}  // namespace

void serve_window(const Call& c) {
    // The target is looked up before the command: an unknown label is the
    // answer whatever the command.
    WindowRecord* target = &c.caller;
    // Without a label, the caller's own window is the target. A label that names no window fails
    // even commands that ignore the target, such as get_all_windows.
    if (auto label = js_member_string(c.args, "label")) {
        target = find_window(c.app, *label);
        if (!target) return c.fail("no window has the label " + json_quote(*label));
    }
    if (const WindowCommand* command = find_named(kWindowCommands, c.command)) {
        return command->run(c, *target);
    }
    c.not_supported();
}

}  // namespace shell::gtk
