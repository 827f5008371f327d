// The shell's notice over a window whose page waits for its retry after
// crashes: one line saying how to bring the page back, which takes the press
// that does so.
#pragma once

namespace shell::gtk {

struct WindowRecord;

// Puts the notice up over the window's view. That draws the window anew, and
// a view without its web process paints nothing, so the dead page's last
// frame (a clock that has stopped) goes too.
void show_waiting_notice(WindowRecord& window);
// The page is back (or the window goes): the notice goes.
void hide_waiting_notice(WindowRecord& window);

}  // namespace shell::gtk
