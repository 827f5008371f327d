#include "shell/gtk/window.h"

#include <gdk/gdkx.h>

#include <algorithm>

#include "shell/gtk/events.h"
#include "shell/gtk/page_address.h"
#include "shell/gtk/revival.h"
#include "shell/gtk/webview.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

WindowEvent fire(WindowRecord& w, WindowEventKind kind) {
    WindowEvent event;
    event.kind = kind;
    App& app = *w.app;
    if (app.builder.window_event_hook) {
        app.builder.window_event_hook(app.handle(), Window{w.label, w.id}, event);
    }
    return event;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    const WindowEvent event = fire(w, WindowEventKind::close_requested);
    return event.close_prevented ? TRUE : FALSE;
}

gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    const std::string label = w.label;
    App& app = *w.app;
    fire(w, WindowEventKind::focused);
    deliver_event(app, kWindowFocusEvent, json_quote(label), std::nullopt);
    return FALSE;
}

gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
    fire(*static_cast<WindowRecord*>(data), WindowEventKind::unfocused);
    return FALSE;
}

void on_destroy(GtkWidget*, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    App& app = *w.app;
    const std::uint64_t id = w.id;
    {
        std::lock_guard lock(app.registry_mutex);
        std::erase_if(app.registry, [id](const Window& r) { return r.id == id; });
    }
    // The page's handlers and timers must not reach this record once it is gone.
    forget_page(w);
    w.subscriptions.clear();
    const Window handle{w.label, w.id};
    WindowEvent event;
    event.kind = WindowEventKind::destroyed;
    // The record takes its handlers and content manager with it, before the
    // hook hears of the window.
    auto record = std::move(app.windows.at(id));
    app.windows.erase(id);
    record.reset();
    if (app.builder.window_event_hook) app.builder.window_event_hook(app.handle(), handle, event);
}

bool label_char(char c) {
    return g_ascii_isalnum(c) || c == '-' || c == '/' || c == ':' || c == '_';
}

GObjectPtr<GdkPixbuf> pixbuf_of(const Image& image) {
    const std::size_t need = static_cast<std::size_t>(image.width) * image.height * 4;
    if (image.width == 0 || image.height == 0 || image.rgba.size() < need) return nullptr;
    const auto bytes = GBytesPtr::adopt(g_bytes_new(image.rgba.data(), need));
    return adopt_object(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width),
        static_cast<int>(image.height), static_cast<int>(image.width * 4)));
}

// GTK 3 offers minimising and maximising (title-bar buttons, window menu)
// only on a plain top-level window: normal type hint, not modal, not
// transient for another window. Decorations do not count: a window without a
// frame is still minimised by the desktop's keys or by its page.
bool plain_toplevel(GtkWindow* window) {
    return gtk_window_get_type_hint(window) == GDK_WINDOW_TYPE_HINT_NORMAL &&
           !gtk_window_get_modal(window) && !gtk_window_get_transient_for(window);
}

std::uint32_t server_time(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_get_server_time(gdk);
    return GDK_CURRENT_TIME;
}

// The address of the window's page, or why these settings make no window.
Result<std::string> check_settings(App& app, const WindowSettings& s) {
    using R = Result<std::string>;
    if (s.label.empty()) return R::error("a window needs a label");
    if (!std::all_of(s.label.begin(), s.label.end(), label_char)) {
        return R::error("invalid window label " + json_quote(s.label) +
                        ": only letters, digits and - / : _ are allowed");
    }
    if (find_window(app, s.label)) {
        return R::error("a window with the label " + json_quote(s.label) + " already exists");
    }
    std::string uri;
    if (s.url.find("://") != std::string::npos || s.url.starts_with("about:") ||
        s.url.starts_with("data:") || s.url.starts_with("javascript:")) {
        if (!is_app_page_uri(s.url)) {
            return R::error("window " + json_quote(s.label) +
                            ": only the application's own pages can be shown, not " +
                            json_quote(s.url));
        }
        uri = s.url;
    } else {
        uri = page_uri(s.url);
    }
    if (!(s.width > 0 && s.height > 0)) {
        return R::error("window " + json_quote(s.label) + ": the size must be positive");
    }
    return uri;
}

// Logical pixels, rounded.
int pixels(double logical) { return static_cast<int>(logical + 0.5); }

// The top-level window with what GTK keeps of the settings; not shown yet.
GtkWindow* new_toplevel(const App& app, const WindowSettings& s) {
    GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
    GtkWidget* widget = GTK_WIDGET(window);
    gtk_window_set_title(window, s.title.c_str());
    if (s.transparent) {
        // An RGBA visual where the screen has one (a compositing X server);
        // otherwise the window stays opaque.
        GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget));
        if (rgba) gtk_widget_set_visual(widget, rgba);
        gtk_widget_set_app_paintable(widget, TRUE);
    }
    gtk_window_set_default_size(window, pixels(s.width), pixels(s.height));
    gtk_window_set_resizable(window, s.resizable ? TRUE : FALSE);
    if (s.x && s.y) {
        gtk_window_move(window, static_cast<int>(*s.x), static_cast<int>(*s.y));
    } else if (s.center) {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    gtk_window_set_decorated(window, s.decorations ? TRUE : FALSE);
    gtk_window_set_deletable(window, s.closable ? TRUE : FALSE);
    if (s.always_on_top) {
        gtk_window_set_keep_above(window, TRUE);
    } else if (s.always_on_bottom) {
        gtk_window_set_keep_below(window, TRUE);
    }
    if (s.skip_taskbar) {
        gtk_window_set_skip_taskbar_hint(window, TRUE);
        gtk_window_set_skip_pager_hint(window, TRUE);
    }
    if (s.visible_on_all_workspaces) gtk_window_stick(window);
    gtk_window_set_focus_on_map(window, s.focus ? TRUE : FALSE);
    if (const auto icon = pixbuf_of(app.context.default_window_icon)) {
        gtk_window_set_icon(window, icon.get());
    }
    return window;
}

// The record of a new window, kept by the application.
WindowRecord& add_record(App& app, const WindowSettings& s) {
    auto record = std::make_unique<WindowRecord>();
    WindowRecord& w = *record;
    w.app = &app;
    w.id = app.next_window_id++;
    w.label = s.label;
    w.always_on_top = s.always_on_top;
    w.maximizable = s.maximizable;
    w.minimizable = s.minimizable;
    w.transparent = s.transparent;
    app.windows.emplace(w.id, std::move(record));
    return w;
}

// The view in an overlay, where the shell's notice covers a page that waits
// for its retry (waiting_notice.cpp).
void add_web_view(App& app, WindowRecord& w, const WindowSettings& s) {
    w.view = new_web_view(app, w);
    GtkWidget* view = GTK_WIDGET(w.view);
    // A window that cannot be resized takes its size from its content.
    if (!s.resizable) gtk_widget_set_size_request(view, pixels(s.width), pixels(s.height));
    w.overlay = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(w.overlay), view);
    gtk_container_add(GTK_CONTAINER(w.window), w.overlay);
    gtk_widget_show_all(w.overlay);
}

}  // namespace

WindowRecord::~WindowRecord() {
    // The content manager lives on in the views that hold it, and the window
    // and its view are being destroyed, still able to emit.
    if (content) g_signal_handlers_disconnect_by_data(content.get(), this);
    if (view) g_signal_handlers_disconnect_by_data(view, this);
    if (window) g_signal_handlers_disconnect_by_data(window, this);
    if (content) {
        webkit_user_content_manager_unregister_script_message_handler(content.get(), "vl");
        webkit_user_content_manager_unregister_script_message_handler(content.get(), "vl_drag");
        webkit_user_content_manager_unregister_script_message_handler_in_world(
            content.get(), "vl_started", kShellWorld);
    }
}

Result<Window> create_window(App& app, const WindowSettings& s) {
    const std::string uri = VL_TRY(check_settings(app, s));

    WindowRecord& w = add_record(app, s);
    // Known before any document commits: a page lost before then comes back.
    w.crash.uri = uri;
    GtkWindow* window = new_toplevel(app, s);
    w.window = GTK_WIDGET(window);
    add_web_view(app, w, s);
    // Disconnected when the record goes (~WindowRecord).
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), &w);
    g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), &w);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus_in), &w);
    g_signal_connect(window, "focus-out-event", G_CALLBACK(on_focus_out), &w);
    connect_person(w, w.window);
    {
        std::lock_guard lock(app.registry_mutex);
        app.registry.push_back(Window{w.label, w.id});
    }

    webkit_web_view_load_uri(w.view, uri.c_str());
    if (s.maximized) gtk_window_maximize(window);
    if (s.fullscreen) gtk_window_fullscreen(window);
    if (s.visible) {
        gtk_widget_show(w.window);
        if (s.focus) focus_window(w);
    }
    return Window{w.label, w.id};
}

WindowRef ref_of(const WindowRecord& w) { return WindowRef{w.app->self, Window{w.label, w.id}}; }

HeldWindow find_window(const WindowRef& ref) {
    HeldWindow held{ref.app.lock()};
    if (held.app) held.record = find_window(*held.app, ref.window);
    return held;
}

WindowRecord* find_window(App& app, const Window& window) {
    auto it = app.windows.find(window.id);
    if (it == app.windows.end() || it->second->label != window.label) return nullptr;
    return it->second.get();
}

WindowRecord* find_window(App& app, std::string_view label) {
    for (auto& [id, w] : app.windows) {
        if (w->label == label) return w.get();
    }
    return nullptr;
}

void show_window(WindowRecord& w) {
    GtkWindow* window = GTK_WINDOW(w.window);
    // The desktop may place a re-shown window anew; it comes back where it was.
    if (!gtk_widget_get_visible(w.window) && w.hidden_at) {
        gtk_window_move(window, w.hidden_at->first, w.hidden_at->second);
    }
    gtk_widget_show(w.window);
    gtk_window_deiconify(window);
    // A window shown blank would wait for its next retry.
    revive_page(w);
}

void hide_window(WindowRecord& w) {
    if (gtk_widget_get_visible(w.window)) {
        int x = 0;
        int y = 0;
        gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
        w.hidden_at = std::make_pair(x, y);
    }
    gtk_widget_hide(w.window);
}

void focus_window(WindowRecord& w) {
    gtk_window_present_with_time(GTK_WINDOW(w.window), server_time(w.window));
}

bool window_visible(const WindowRecord& w) { return gtk_widget_get_visible(w.window); }

// A window that cannot be resized cannot be maximised either.
bool window_maximizable(const WindowRecord& w) {
    GtkWindow* window = GTK_WINDOW(w.window);
    return w.maximizable && gtk_window_get_resizable(window) && plain_toplevel(window);
}

bool window_minimizable(const WindowRecord& w) {
    return w.minimizable && plain_toplevel(GTK_WINDOW(w.window));
}

void center_window(WindowRecord& w) {
    GtkWindow* window = GTK_WINDOW(w.window);
    GdkDisplay* display = gtk_widget_get_display(w.window);
    GdkWindow* gdk = gtk_widget_get_window(w.window);
    GdkMonitor* monitor = gdk ? gdk_display_get_monitor_at_window(display, gdk)
                              : gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    if (!monitor) return;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    int width = 0;
    int height = 0;
    gtk_window_get_size(window, &width, &height);
    gtk_window_move(window, area.x + (area.width - width) / 2, area.y + (area.height - height) / 2);
}

void request_close(WindowRecord& w) {
    App& app = *w.app;
    const Window handle{w.label, w.id};
    if (fire(w, WindowEventKind::close_requested).close_prevented) return;
    // The hook may have done anything meanwhile; find the window again.
    if (WindowRecord* still = find_window(app, handle)) destroy_window(*still);
}

void destroy_window(WindowRecord& w) { gtk_widget_destroy(w.window); }

}  // namespace shell::gtk
