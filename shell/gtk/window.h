// Web-view windows, built from a WindowSettings record: each GtkWindow holds
// an overlay with the window's web view (a new one after some crashes) and,
// while a page waits for its retry, the shell's notice. Main thread only.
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

// What a window knows of its page's web process (revival.cpp), and the
// notice that stands in for a page waiting for its retry (waiting_notice.cpp).
struct PageCrash {
    // The window's page: the address it was made with, then the last committed.
    std::string uri;
    bool gone = false;            // its web process died and its page has not been loaded again
    bool started = false;         // a page of the window has run its start-up
    UserScriptPtr revival_mark;   // set while a revival loads
    GtkWidget* notice = nullptr;  // over the view while a retry waits; GTK owns it
};

// What a window shows where its page is not (page_background.cpp): the colour
// the page paints under everything, learnt when it loaded, which an opaque
// window shows while its page is gone or loading again.
struct PageBackground {
    std::optional<GdkRGBA> colour;
    GObjectPtr<GtkCssProvider> css;  // on the window while set
};

// The signal handlers of a window, its view and its content manager that get
// the record as their data are disconnected when the record goes; the
// notice's go with the notice, which goes first (forget_page).
struct WindowRecord {
    App* app = nullptr;
    std::uint64_t id = 0;
    std::string label;
    GtkWidget* window = nullptr;                          // owned by GTK's toplevel list
    GtkWidget* overlay = nullptr;                         // child of window: the view, the notice
    WebKitWebView* view = nullptr;                        // child of overlay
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

// A window found from a WindowRef, with its application held for as long as
// the record is used.
struct HeldWindow {
    std::shared_ptr<App> app;
    WindowRecord* record = nullptr;

    explicit operator bool() const { return record != nullptr; }
    WindowRecord& operator*() const { return *record; }
    WindowRecord* operator->() const { return record; }
};
// The window while it and its application are there. Main thread.
HeldWindow find_window(const WindowRef& ref);

Result<Window> create_window(App& app, const WindowSettings& settings);

WindowRecord* find_window(App& app, const Window& window);
WindowRecord* find_window(App& app, std::string_view label);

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
