// Shared pieces of the backend tests: a main loop pump with a bound, an asset
// store of small test pages, a test application with its own grants and a
// recording command handler, and page script evaluation.
#pragma once

#include <gtk/gtk.h>
#include <sys/types.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app_context.h"
#include "shell/gtk/app.h"
#include "shell/gtk/window.h"
#include "shell/shell.h"
#include "src/state.h"

namespace verdalune::testkit {

using namespace std::chrono_literals;

// Runs the default main context until pred holds; false when the bound
// passed first.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds bound = 15s);

// The web processes this test process runs now.
std::set<pid_t> web_processes();
// Those of them that were not running at `before`.
std::set<pid_t> web_processes_since(const std::set<pid_t>& before);

// An asset store built from plain files (key -> bytes), compressed as the
// program stores them.
std::shared_ptr<const shell::AssetStore> make_store(
    const std::vector<std::pair<std::string, std::string>>& files);

// The standard test pages under the program's five keys.
std::vector<std::pair<std::string, std::string>> standard_pages();

// Grants: each command to the windows main, mini and eye, local pages only.
shell::RuntimeAuthority grant(const std::vector<std::string>& commands);

// What the shell's global page scripts are in the program: the bridge first.
std::vector<std::string_view> page_scripts();

// Records what reached the test command handler.
struct Recorder {
    std::mutex mutex;
    std::vector<shell::CommandCall> held;  // calls of "later"
    std::vector<std::string> names;
    std::vector<std::string> labels;
    std::vector<std::string> args;
    std::atomic<int> calls{0};
};

// The test command handler: "get_state" answers an object, "echo" its
// arguments, "fail" an error, "later" is kept unanswered in the recorder,
// "drop" is taken and dropped; anything else is unknown.
shell::InvokeHandler recording_handler(std::shared_ptr<Recorder> recorder);

struct DragCall {
    int button;
    int x;
    int y;
};

struct TestApp {
    std::shared_ptr<shell::gtk::App> app;
    std::set<pid_t> processes_before = web_processes();  // when the application was built
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::vector<DragCall> drags;
    std::vector<std::string> launched;
    std::optional<std::string> launch_error;  // answered to every launch when set

    shell::Shell& shell() { return *handle(); }
    shell::ShellHandle handle() { return app->handle(); }
    shell::gtk::WindowRecord* record(const std::string& label);
    WebKitWebView* view(const std::string& label);

    // Creates a window and waits until its page has loaded with the bridge.
    shell::Window open(const std::string& label, const std::string& page = "index.html",
                       std::function<void(shell::WindowSettings&)> adjust = {});
    ~TestApp();
};

struct TestAppOptions {
    std::vector<std::string> granted = {"plugin:event|listen", "plugin:event|unlisten",
                                        "plugin:event|emit", "plugin:app|name"};
    std::vector<std::pair<std::string, std::string>> pages = standard_pages();
    std::vector<shell::PluginSpec> plugins;
    std::map<std::string, std::string> plugin_settings;
    shell::WindowEventHook window_event_hook;
    bool watch_resume = false;
    // Changes the platform seams after the harness has set its own.
    std::function<void(shell::gtk::Seams&)> adjust_seams;
};

std::unique_ptr<TestApp> make_app(TestAppOptions options = {});

// The program's own application: its compiled-in context (configuration,
// grants, pages and page scripts) without the tray, every plug-in registered,
// `state` managed and `handler` behind the bridge; started, so its configured
// windows exist. Nothing is opened outside. `adjust_seams` may change the
// shell's seams further (e.g. the crash bookkeeping's clock and timers).
std::shared_ptr<shell::gtk::App> start_program(
    std::shared_ptr<verdalune::State> state, shell::InvokeHandler handler,
    const std::function<void(shell::gtk::Seams&)>& adjust_seams = {});

// Closes the application (close_app) and waits, bounded, until its web
// processes have ended, so that the next test starts without them however
// busy the machine is. Its processes: those running now that were not
// running when it was built (`before`).
void close_and_wait(std::shared_ptr<shell::gtk::App>& app, const std::set<pid_t>& before);

// Set once the object is finalised, when nothing holds it any more (data set
// on an object is freed then, after its dispose).
std::shared_ptr<bool> watch_finalised(gpointer object);

// Kills the web process of every page, as a crash would. Only pages that
// have loaded and answered may lose theirs: one killed while it starts takes
// the whole program down inside the engine.
void kill_web_processes();

// Runs an async function body in the page (its arguments as a JSON text
// named `args`, parsed into `a`) and answers JSON.stringify of its result,
// or none when the call failed or timed out.
std::optional<std::string> run_js(WebKitWebView* view, const std::string& body,
                                  const std::string& args_json = "null");

// Invokes a command through the page's bridge; answers {"ok":…} or {"err":…}
// as JSON text.
std::string invoke(WebKitWebView* view, const std::string& cmd,
                   const std::string& args_json = "{}");

}  // namespace verdalune::testkit
