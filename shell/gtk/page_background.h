// What a window shows where its page paints nothing: the page's own
// background, learnt when the page has loaded, and, while the page waits for
// its retry after crashes, a notice the shell draws in place of the page.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

struct WindowRecord;

// Reads the loaded page's background and, for an opaque window with an
// opaque colour, paints the window and its view with it.
void learn_page_background(WindowRecord& window);

// A new view of the window starts with the background the window knows.
void paint_view_background(const WindowRecord& window, WebKitWebView* view);

// The page is gone until a retry: one line says so and how to bring the page
// back. Putting it up draws the window anew, and a view without its web
// process paints nothing, so the dead page's last frame (a clock that has
// stopped) goes too.
void show_waiting_notice(WindowRecord& window);
// The page is back (or the window goes): the notice goes.
void hide_waiting_notice(WindowRecord& window);

}  // namespace shell::gtk
