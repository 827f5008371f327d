#include "shell/gtk/backend.h"

#include <gtk/gtk.h>

#include "shell/fatal.h"
#include "shell/gtk/app.h"
#include "shell/gtk/gptr.h"

namespace shell::gtk {

namespace {

class GtkBackend final : public Backend {
public:
    Status run_app(AppBuilder builder, AppContext context) override {
        // X11 first where both are offered: position, keep-above and
        // skip-taskbar only hold there (XWayland included); the user's
        // GDK_BACKEND still decides.
        if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");
        if (!gtk_init_check(nullptr, nullptr)) {
            return Status::error("GTK could not be initialised: no display");
        }
        app_ = VL_TRY(build_app(std::move(builder), std::move(context)));
        using WeakApp = std::weak_ptr<App>;
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer data) -> gboolean {
                const auto app = static_cast<WeakApp*>(data)->lock();
                if (!app) return G_SOURCE_REMOVE;
                if (auto st = start_app(*app); !st) {
                    fatal("Failed to setup app: " + st.error_text());
                }
                return G_SOURCE_REMOVE;
            },
            new_data<WeakApp>(app_), free_data<WeakApp>);
        gtk_main();
        return ok_status();
    }

private:
    // The program's one application; it lives until the process ends.
    std::shared_ptr<App> app_;
};

}  // namespace

Backend& backend() {
    static GtkBackend instance;
    return instance;
}

}  // namespace shell::gtk
