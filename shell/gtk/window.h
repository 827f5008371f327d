// Web-view windows: one GtkWindow holding one WebKitWebView each, built from
// a WindowSettings record. Main thread only.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "shell/gtk/app.h"
#include "shell/shell.h"

namespace shell::gtk {

// One page subscription made with "plugin:event|listen".
struct Subscription {
    std::string event;
    std::uint64_t handler = 0;  // the page's callback id
    std::string target_label;   // empty: any target
};

// The last primary-button press on the web view, for starting a window move.
struct PressState {
    bool down = false;
    unsigned button = 0;
    double x_root = 0;
    double y_root = 0;
    std::uint32_t time = 0;
};

// What a window knows of its page's web process (revival.cpp).
struct PageCrash {
    std::string uri;             // of the document the view last committed
    bool gone = false;           // its web process died and its page has not been loaded again
    UserScriptPtr revival_mark;  // set while a revival loads
};

// What a window shows where its page is not (page_background.cpp): the colour
// the page paints under everything, learnt when it loaded, which an opaque
// window shows while its page is gone or loading again; and the shell's
// notice in place of a page that waits for its retry.
struct PageBackground {
    std::optional<GdkRGBA> colour;
    GObjectPtr<GtkCssProvider> css;  // on the window while set
    GtkWidget* notice = nullptr;     // over the view while a retry waits; GTK owns it
};

// The signal handlers of a window, its view and its content manager that get
// the record as their data are disconnected when the record goes.
struct WindowRecord {
    App* app = nullptr;
    std::uint64_t id = 0;
    std::string label;
    GtkWidget* window = nullptr;                          // owned by GTK's toplevel list
    WebKitWebView* view = nullptr;                        // child of window
    GObjectPtr<WebKitUserContentManager> content;         // shared by the window's views
    std::map<std::uint64_t, Subscription> subscriptions;  // by event id
    PressState press;
    std::optional<std::pair<int, int>> hidden_at;  // position when hidden
    // The settings' switches: GTK keeps no such properties.
    bool maximizable = true;
    bool minimizable = true;
    bool always_on_top = false;
    bool transparent = false;
    PageBackground background;
    PageCrash crash;

    WindowRecord() = default;
    // Handlers off, the page's script message handlers unregistered, then
    // the content manager released with the members.
    ~WindowRecord();
    WindowRecord(const WindowRecord&) = delete;
    WindowRecord& operator=(const WindowRecord&) = delete;
};

// A window named from a callback that may outlive it or its application.
struct WindowRef {
    std::weak_ptr<App> app;
    Window window;
};
WindowRef ref_of(const WindowRecord& w);
// The window while it and its application are there. Main thread: whoever
// holds the application keeps it past the callback that asks.
WindowRecord* find_window(const WindowRef& ref);

Result<Window> create_window(App& app, const WindowSettings& settings);

WindowRecord* find_window(App& app, const Window& window);
WindowRecord* find_window(App& app, std::string_view label);
// The window that holds this web view, if it is one of ours.
WindowRecord* window_of_view(App& app, WebKitWebView* view);

void show_window(WindowRecord& w);
void hide_window(WindowRecord& w);
void focus_window(WindowRecord& w);
bool window_visible(const WindowRecord& w);
// Whether the desktop would let the window be maximised or minimised: its
// settings allow it and GTK offers it for this window.
bool window_maximizable(const WindowRecord& w);
bool window_minimizable(const WindowRecord& w);
void center_window(WindowRecord& w);
// A close request as from the window's close button: the window-event hook
// may prevent it; otherwise the window is destroyed.
void request_close(WindowRecord& w);
// Destroys the window at once, without asking the hook.
void destroy_window(WindowRecord& w);

}  // namespace shell::gtk
