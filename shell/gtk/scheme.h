// The page scheme: verdalune://localhost/<path> answered from the embedded
// asset store, a secure, CORS-enabled local origin.
#pragma once

#include "shell/gtk/app.h"

namespace shell::gtk {

void register_page_scheme(App& app);

}  // namespace shell::gtk
