// The program's entry on the GTK/WebKitGTK shell. Kept apart from start-up so
// that the core's tests link without a toolkit.
#include "shell/gtk/backend.h"
#include "src/startup.h"

namespace verdalune {

void app_main() { run(shell::gtk::backend()); }

}  // namespace verdalune
