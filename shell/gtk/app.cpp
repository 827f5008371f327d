/*
 * Builds, starts and tears down the GTK application object. build_app first fills default seams
 * for URI launching, the clock and timers. It then creates the shell, web context, optional
 * session bus, tray host, plug-ins, configured tray icon and resume watch, in that order.
 * start_app opens the declared windows and runs the setup hook once. release_app undoes this setup
 * in order of dependence; it is run both by close_app and by the destructor.
 */
#include "shell/gtk/app.h"

#include "shell/gtk/dispatch.h"
#include "shell/gtk/gptr.h"
#include "shell/gtk/notification.h"
#include "shell/gtk/plugins.h"
#include "shell/gtk/resume.h"
#include "shell/gtk/shell_impl.h"
#include "shell/gtk/tray.h"
#include "shell/gtk/webview.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

using LaunchDone = std::function<void(std::optional<std::string>)>;

void launch_default(const std::string& uri, LaunchDone done) {
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // On success the callback gets none; on failure it gets the error's message text.
            const auto callback = take_data<LaunchDone>(data);
            GErrorPtr error;
            if (g_app_info_launch_default_for_uri_finish(result, error.out())) {
                (*callback)(std::nullopt);
            } else {
                (*callback)(std::string(error->message));
            }
        },
        new_data<LaunchDone>(std::move(done)));
}

using TimerFn = std::function<void()>;

guint start_timeout(std::chrono::milliseconds delay, TimerFn fn) {
    // The source removes itself after its first run, so the timer fires once. The TimerFn is freed
    // by free_data when GLib drops the source, whether the timer ran or was cancelled.
    return g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()),
        [](gpointer data) {
            (*static_cast<TimerFn*>(data))();
            return G_SOURCE_REMOVE;
        },
        new_data<TimerFn>(std::move(fn)), free_data<TimerFn>);
}

// The configured tray icon, as the configuration declares it.
TrayIconSettings configured_tray(const App& app, const TrayIconConfig& config) {
    TrayIconSettings settings;
    settings.id = config.id;
    // A missing tooltip becomes an empty string, while a missing title stays unset.
    settings.tooltip = config.tooltip.value_or("");
    settings.title = config.title;
    settings.icon = app.context.tray_icon_image;
    settings.icon_as_template = config.icon_as_template;
    // Takes menu_on_left_click, the flag the backend reads, not the unused one stored beside it.
    settings.menu_on_left_click = config.menu_on_left_click;
    return settings;
}

// In the order of their dependence: windows use the web context and may
// own tray icons' handlers; the tray and the notifier hold the bus.
void release_app(App& app) {
    while (!app.windows.empty()) destroy_window(*app.windows.begin()->second);
    app.resume.reset();
    app.notifications.reset();
    app.tray.reset();
    free_web(app);
    app.session_bus.reset();
}

}  // namespace

App::App() = default;

App::~App() { release_app(*this); }

ShellHandle App::handle() { return ShellHandle(shell.get()); }

Result<std::shared_ptr<App>> build_app(AppBuilder builder, AppContext context, Seams seams) {
    using R = Result<std::shared_ptr<App>>;
    // Marks the calling thread as the main thread before anything else is created.
    mark_main_thread();
    auto app = std::make_shared<App>();
    app->self = app;
    app->builder = std::move(builder);
    app->context = std::move(context);
    app->seams = std::move(seams);
    // Only empty seams are replaced, so a caller can inject its own launcher, clock or timers.
    if (!app->seams.launch_uri) app->seams.launch_uri = launch_default;
    if (!app->seams.monotonic_us) app->seams.monotonic_us = g_get_monotonic_time;
    if (!app->seams.start_timer) app->seams.start_timer = start_timeout;
    if (!app->seams.cancel_timer) app->seams.cancel_timer = [](guint id) { g_source_remove(id); };
    app->shell = std::make_unique<GtkShell>(*app);

    VL_TRY(init_web(*app));

    // No session bus is no error: tray icons and notifications then have
    // nowhere to go, and the windows work as usual.
    GErrorPtr error;
    app->session_bus = adopt_object(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, error.out()));
    if (!app->session_bus) g_message("no session bus: %s", error->message);
    // The tray host is created even when the bus is null.
    app->tray = std::make_unique<TrayHost>(app->session_bus.get());

    // On an error the application goes with its last holder, here.
    VL_TRY(init_plugins(*app));
    if (const auto& tray = app->context.config.tray_icon) {
        auto icon = add_tray_icon(*app, configured_tray(*app, *tray));
        if (!icon) return R::error("the configured tray icon: " + icon.error_text());
    }
    if (app->seams.watch_resume) app->resume = watch_resume(*app);
    return app;
}

Status start_app(App& app) {
    for (const WindowConfig& config : app.context.config.windows) {
        if (!config.create) continue;
        VL_TRY(create_window(app, config.settings));
    }
    // setup_done is set before the hook runs, so the hook runs at most once, even if it fails; the
    // windows above are created on each call.
    if (app.setup_done) return ok_status();
    app.setup_done = true;
    if (app.builder.setup_hook) return app.builder.setup_hook(app.handle());
    return ok_status();
}

void close_app(std::shared_ptr<App>& app) {
    if (!app) return;
    // Releases at once; ~App calls release_app again when the App is finally destroyed.
    release_app(*app);
    app.reset();
}

}  // namespace shell::gtk
