// Drag regions. WebKitGTK drops -webkit-app-region while parsing CSS, but the
// text of a page's <style> elements (and style attributes) keeps it. A page
// script finds the nearest element of a pressed target that declares a region
// there; a primary press in a drag region posts to the "vl_drag" handler,
// which starts moving the window with the press the web view just received.
#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "shell/gtk/window.h"

namespace shell::gtk {

std::string_view drag_region_script();

// Registers the "vl_drag" handler on the window's content manager.
void connect_drag_handler(WindowRecord& window);
// Starts moving the window with the primary button press the web view holds;
// false when no such press is held.
bool start_window_drag(WindowRecord& window);

// Watches the web view's button presses and releases.
void connect_press_tracking(WindowRecord& window, GtkWidget* view);

}  // namespace shell::gtk
