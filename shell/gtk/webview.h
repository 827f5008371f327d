// The web engine side of the backend: the one web context shared by every
// window, its settings, the page scripts, and each window's web view with its
// navigation rules.
#pragma once

#include <webkit2/webkit2.h>

#include <string_view>

#include "shell/gtk/app.h"

namespace shell::gtk {

inline constexpr std::string_view kScheme = "verdalune";
inline constexpr std::string_view kPageOrigin = "verdalune://localhost";

// The settings that change how a page runs and is drawn: painted without the
// compositor, and a hidden page's timers not held back. Part of the shared
// settings; the page tests' host applies them to its own view too.
void set_page_drawing(WebKitSettings* settings);

// The web context with the page scheme, the shared settings and the user
// scripts (the context's global page scripts, then the drag-region script).
Status init_web(App& app);
void free_web(App& app);

// A web view for the window: its own user content manager with the bridge
// and drag handlers, our page scripts, and the navigation rules. Shares the
// web process of the windows whose pages are alive. The window's
// `transparent` must be set.
WebKitWebView* new_web_view(App& app, WindowRecord& window);

// Keeps the engine's own context menu from ever showing over the view; the
// page still gets its contextmenu event.
void refuse_engine_menu(WebKitWebView* view);

// A window whose page was lost to crashes and waits for a retry gets its
// page back now: the program shows it, or a person presses or types in it.
// Nothing otherwise. A page that comes back while another window's is alive
// gets a new view in that window's web process (the window's `view` changes).
void revive_page(WindowRecord& window);
// Drops the mark that tells a page it was loaded again after its web process
// died (set on every such load, kept until that load has finished).
void forget_revival(WindowRecord& window);
// Takes back a waiting retry or reload (the window is going, or its page is
// back).
void cancel_page_retry(WindowRecord& window);

// True for an address of our own pages: scheme verdalune, host localhost.
bool is_app_page_uri(std::string_view uri);

// Schemes a page may hand to the user's default handler.
bool is_external_link(std::string_view uri);

}  // namespace shell::gtk
