// The GTK 3 / WebKitGTK backend of the shell.
//
// It prefers GDK's X11 backend (XWayland on a Wayland desktop) unless the
// user's GDK_BACKEND says otherwise: window position, keep-above, skip-taskbar
// and sticky hold there. On native Wayland they are requests the compositor
// may ignore, and the mini window may not appear at 20,20 or stay on top.
#pragma once

#include "shell/shell.h"

namespace shell::gtk {

// The process-wide backend. run_app runs the GTK main loop on the calling thread.
Backend& backend();

}  // namespace shell::gtk
