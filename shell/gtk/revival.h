// Pages whose web process died, and their way back. Every page of the program
// shares one web process, so one crash takes them all: the first crashes of a
// spell reload them at once, later ones wait (a page that always crashes must
// not spin), and a person's press or key, or the program showing a window,
// ends the wait. The first window brought back reloads in its own view, or
// joins the process of a page opened meanwhile; the others get new views
// joined to that process.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace shell::gtk {

struct App;
struct WindowRecord;

// Watches the view's web process for the window.
void watch_web_process(WindowRecord& window, WebKitWebView* view);

// Hears, for every page of the window, when its start-up has run (its
// document is parsed and its scripts have run): a page lost from then on
// comes back as a revival, one lost before it as a first load. Once per
// window, with its content manager.
void watch_page_start(WindowRecord& window);

// A person's press on the widget brings the window's waiting page back; on
// the window itself a key does too (every key of the window passes there
// before it reaches the view).
void connect_person(WindowRecord& window, GtkWidget* widget);

// The window's page, waiting for a retry, comes back now (the program shows
// the window, or a person presses or types in it). Nothing otherwise.
void revive_page(WindowRecord& window);

// A document of the window committed: its page is there, however it came back.
void page_committed(WindowRecord& window, std::string_view uri);
// The window goes: nothing of the crash bookkeeping may reach it afterwards.
void forget_page(WindowRecord& window);

// A view of a window whose page is alive, other than the given window's: a
// new view joins its web process.
WebKitWebView* living_view(App& app, const WindowRecord* except);

}  // namespace shell::gtk
