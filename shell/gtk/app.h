// The running application inside the GTK backend: what run_app builds from
// the builder and the context, and what every part of the backend reaches.
// Main thread only, except for the two registries, which have their own locks.
#pragma once

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "shell/app_context.h"
#include "shell/gtk/gptr.h"
#include "shell/shell.h"

namespace shell::gtk {

class TrayHost;
class Notifier;
class GtkShell;
struct WindowRecord;
struct ResumeWatch;

using UserScriptPtr = GPtr<WebKitUserScript, webkit_user_script_unref, webkit_user_script_ref>;

// Platform calls that tests replace to watch them.
struct Seams {
    // Starts moving the window with the pointer (gtk_window_begin_move_drag).
    std::function<void(GtkWindow*, int button, int root_x, int root_y, std::uint32_t time)>
        begin_move_drag;
    // Opens an address with the user's default handler; done gets an error
    // text or none.
    std::function<void(const std::string& uri,
                       std::function<void(std::optional<std::string> error)> done)>
        launch_uri;
    // Watch logind on the system bus for resume from sleep.
    bool watch_resume = true;
    // The clock of the crash bookkeeping, in microseconds
    // (g_get_monotonic_time).
    std::function<std::int64_t()> monotonic_us;
    // Runs fn once on the main loop after delay (g_timeout_add); answers a
    // non-zero id that cancel_timer takes back before it has run.
    std::function<guint(std::chrono::milliseconds delay, std::function<void()> fn)> start_timer;
    std::function<void(guint id)> cancel_timer;
};

// What the registered plug-ins were given at start-up.
struct PluginSet {
    std::set<std::string, std::less<>> registered;  // names, as in kPluginNames
    bool shell_open = false;                        // the shell plug-in's `open` setting
    std::vector<std::string> updater_endpoints;
    std::string updater_pubkey;
};

// The crashes of the pages' web process and the pages' way back (revival.cpp).
// One crash takes every page of the process, so the windows share one
// allowance of quick reloads and come back together.
struct CrashSpell {
    int quick_reloads = 0;     // in the current spell
    std::int64_t last_us = 0;  // the last crash or retry (Seams::monotonic_us)
    int waits = 0;             // waits started in the current spell (to the last)
    guint retry = 0;           // the waiting retry's timer (Seams); 0: none waits
    guint bring_back = 0;      // the idle that loads the lost pages again; 0: none is due
};

struct App {
    AppBuilder builder;
    AppContext context;
    Seams seams;

    std::unique_ptr<GtkShell> shell;
    std::weak_ptr<App> self;

    // Pages; released with the App (free_web).
    GObjectPtr<WebKitWebContext> web_context;
    GObjectPtr<WebKitSettings> web_settings;
    std::vector<UserScriptPtr> user_scripts;
    CrashSpell crashes;

    // Windows by id, in creation order (main thread).
    std::map<std::uint64_t, std::unique_ptr<WindowRecord>> windows;
    std::uint64_t next_window_id = 1;
    std::uint64_t next_event_id = 1;

    // Label -> window, readable from any thread.
    mutable std::mutex registry_mutex;
    std::vector<Window> registry;

    // Tray icons in registration order, readable from any thread.
    mutable std::mutex tray_mutex;
    std::vector<TrayIcon> tray_icons;

    GObjectPtr<GDBusConnection> session_bus;  // none when there is no session bus
    std::unique_ptr<TrayHost> tray;
    std::unique_ptr<Notifier> notifications;
    PluginSet plugins;
    std::unique_ptr<ResumeWatch> resume;

    bool setup_done = false;

    App();
    // Releases what close_app releases, if close_app has not.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    ShellHandle handle();
};

// Builds the application: web context and page scheme, the shell's core
// plug-ins, the registered plug-ins, the configured tray icon and the resume
// watch. Needs GTK initialised; the calling thread becomes the main thread.
Result<std::shared_ptr<App>> build_app(AppBuilder builder, AppContext context, Seams seams = {});

// What happens once the loop runs: every configured window with create on,
// then the setup hook, once.
Status start_app(App& app);

// Tears down windows, tray icons and the web context now, whoever else still
// holds the application (tests build several applications in one process;
// the program never tears its one down).
void close_app(std::shared_ptr<App>& app);

}  // namespace shell::gtk
