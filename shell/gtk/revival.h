// Pages whose web process died, and their way back. Every page of the program
// shares one web process, so one crash takes them all: the first crashes of a
// spell reload them at once, later ones wait (a page that always crashes must
// not spin), and a person's press or key, or the program showing a window,
// ends the wait. The oldest window's page comes back in its own view; the
// other windows get new views joined to its process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace shell::gtk {

struct App;
struct WindowRecord;

// Watches the view's web process for the window.
void watch_web_process(WindowRecord& window, WebKitWebView* view);

// A person's press or key on the widget brings the window's waiting page back.
void connect_person(WindowRecord& window, GtkWidget* widget);

// The window's page, waiting for a retry, comes back now (the program shows
// the window, or a person presses or types in it). Nothing otherwise.
void revive_page(WindowRecord& window);

// A document of the window committed: its page is there, however it came back.
void page_committed(WindowRecord& window, std::string_view uri);
// The document has finished loading: it has read its revival mark, so later
// loads are ordinary.
void forget_revival(WindowRecord& window);
// The window goes: nothing of the crash bookkeeping may reach it afterwards.
void forget_page(WindowRecord& window);

// A view of a window whose page is alive, other than the given window's: a
// new view joins its web process.
WebKitWebView* living_view(App& app, const WindowRecord* except);

}  // namespace shell::gtk
