// The web engine side of the backend: the one web context shared by every
// window, its settings, the page scripts, and each window's web view with its
// navigation rules. A view's crashes are revival.cpp's, what the window shows
// where the page paints nothing is page_background.cpp's, and the notice over
// a page waiting for its retry waiting_notice.cpp's.
#pragma once

#include <webkit2/webkit2.h>

#include "shell/gtk/app.h"

namespace shell::gtk {

// The settings that change how a page runs and is drawn: painted without the
// compositor, and a hidden page's timers not held back. Part of the shared
// settings; the page tests' host applies them to its own view too.
void set_page_drawing(WebKitSettings* settings);

// The web context with the page scheme, the shared settings and the user
// scripts (the context's global page scripts, then the drag-region script).
Status init_web(App& app);
void free_web(App& app);

// The script world of the shell's own in our pages, which the pages' scripts
// cannot reach.
inline constexpr const char* kShellWorld = "verdalune-shell";

// A script run at document start in the top frame of our own pages, in the
// pages' world or the one named (transfer full).
WebKitUserScript* new_page_script(const char* source, const char* world = nullptr);

// The window's first web view: its own user content manager with the bridge
// and drag handlers and our page scripts. Shares the web process of the
// windows whose pages are alive. The window's `transparent` must be set.
WebKitWebView* new_web_view(App& app, WindowRecord& window);

// A view of the window with the shared settings, its background and every
// handler; in the web process of `related` when given. The window's content
// manager is made already.
WebKitWebView* make_view(App& app, WindowRecord& window, WebKitWebView* related);

// Keeps the engine's own context menu from ever showing over the view; the
// page still gets its contextmenu event.
void refuse_engine_menu(WebKitWebView* view);

}  // namespace shell::gtk
