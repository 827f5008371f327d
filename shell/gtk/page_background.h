// What a window shows where its page paints nothing: the page's own
// background, learnt when the page has loaded, which an opaque window shows
// while its page is gone or loading again.
#pragma once

#include <webkit2/webkit2.h>

namespace shell::gtk {

struct WindowRecord;

// Reads the loaded page's background and, for an opaque window with an
// opaque colour, paints the window and its view with it.
void learn_page_background(WindowRecord& window);

// A new view of the window starts with the background the window knows.
void paint_view_background(const WindowRecord& window, WebKitWebView* view);

}  // namespace shell::gtk
