// The GTK 3 / WebKitGTK backend of the shell.
#pragma once

#include "shell/shell.h"

namespace shell::gtk {

// The process-wide backend. run_app runs the GTK main loop on the calling thread.
Backend& backend();

}  // namespace shell::gtk
