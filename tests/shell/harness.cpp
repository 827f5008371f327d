/*
 * Helpers shared by the shell tests. pump_until runs the GLib main loop until a condition holds or
 * a time bound passes, and every waiting helper here is built on it. make_app builds a shell from
 * in-memory pages, a command handler that records calls and answers a few fixed names, grants for
 * the main, mini and eye windows, and seams that record drags and URI launches. start_program
 * builds and starts the real program instead. run_js runs an async function in a page and hands
 * back its result as JSON text, and invoke calls the page's bridge through it. close_and_wait
 * closes an app and waits for the web processes it started to exit.
 */
#include "harness.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <thread>

#include "shell/access.h"
#include "shell/gtk/gptr.h"
#include "shell/gtk/shell_impl.h"
#include "shell/text.h"
#include "src/context/build_context.h"
#include "tests/support/asset_files.h"
#include "tests/support/processes.h"

namespace verdalune::testkit {

// Returns true as soon as pred holds, including on the first check, which runs no loop iteration.
// Returns false once the deadline has passed with pred still false.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Blocks at most until the next source is ready; the wake-up source
        // below bounds the wait so the deadline is looked at.
        GSource* tick = g_timeout_source_new(20);
        g_source_set_callback(
            tick, [](gpointer) { return G_SOURCE_REMOVE; }, nullptr, nullptr);
        g_source_attach(tick, nullptr);
        g_main_context_iteration(nullptr, TRUE);
        // Removed whether or not it fired, so ticks do not pile up in the default context across
        // iterations.
        g_source_destroy(tick);
        g_source_unref(tick);
    }
    return true;
}

std::shared_ptr<const shell::AssetStore> make_store(
    const std::vector<std::pair<std::string, std::string>>& files) {
    auto store = store_from_files(files);
    EXPECT_TRUE(store) << "the test pages do not compress";
    return store;
}

// In mini.html only #btn is a no-drag region: the rule inside the CSS comment must not count, and
// the drag rule sits inside @media. The button spans x 130 to 180 and y 20 to 60, so the drag
// test's press at (155, 40) lands on it, while (15, 12) is on the time text inside the draggable
// pill.
std::vector<std::pair<std::string, std::string>> standard_pages() {
    return {
        {"/index.html",
         "<!doctype html><html><head><meta charset=\"utf-8\"><title>main</title></head>"
         "<body><p id=\"who\">index</p>"
         "<script type=\"module\" src=\"/assets/main-CsY_37zg.js\"></script></body></html>"},
        {"/mini.html",
         "<!doctype html><html><head><meta charset=\"utf-8\"><title>mini</title><style>\n"
         "/* not a rule; #time { -webkit-app-region: no-drag } */\n"
         "html, body { margin: 0; width: 100%; height: 100%; }\n"
         "@media screen { #pill { position: fixed; left: 0; top: 0; right: 0; bottom: 0;\n"
         "  -webkit-app-region: drag; background: #333; } }\n"
         "#btn { position: absolute; left: 130px; top: 20px; width: 50px; height: 40px;\n"
         "  -webkit-app-region: no-drag; }\n"
         "</style></head><body><div id=\"pill\"><span id=\"time\">12:00</span>"
         "<button id=\"btn\">x</button></div><script>\n"
         "window.clicks = 0;\n"
         "document.getElementById('btn').addEventListener('click', () => window.clicks++);\n"
         "</script></body></html>"},
        {"/assets/event-BvZoFCpL.js", "export const which = 'event';\n"},
        {"/assets/mini-DiULlRx0.js", "export const which = 'mini';\n"},
        {"/assets/main-CsY_37zg.js",
         "import { which } from '/assets/event-BvZoFCpL.js';\nwindow.__module = which;\n"},
    };
}

// Each named command is allowed in windows labelled main, mini and eye; an empty list grants
// nothing. value() assumes each fixed label compiles as a pattern.
shell::RuntimeAuthority grant(const std::vector<std::string>& commands) {
    shell::GrantTable table;
    for (const std::string& name : commands) {
        shell::CommandGrant g;
        for (const char* label : {"main", "mini", "eye"}) {
            g.window_patterns.push_back(shell::compile_label_pattern(label).value());
        }
        table.allowed[name].push_back(g);
    }
    return shell::build_runtime_authority({}, std::move(table));
}

std::vector<std::string_view> page_scripts() { return {bridge_script()}; }

// The name, window label and arguments are recorded together under the mutex, so the three lists
// stay index-aligned. Returning false for any other name tells the shell this handler did not take
// the call. later moves the call into held, for a test to answer afterwards, and drop takes the
// call without ever answering it.
shell::InvokeHandler recording_handler(std::shared_ptr<Recorder> recorder) {
    return [recorder](shell::ShellHandle app, shell::CommandCall& call) {
        {
            std::lock_guard lock(recorder->mutex);
            recorder->names.push_back(call.name);
            recorder->labels.push_back(call.window_label);
            recorder->args.push_back(call.args_json);
        }
        ++recorder->calls;
        if (call.name == "get_state") {
            app->resolve_reply(call, R"({"phase":"work","secs_remaining":1200})");
        } else if (call.name == "echo") {
            app->resolve_reply(call, call.args_json);
        } else if (call.name == "fail") {
            app->reject_reply(call, "bad thing");
        } else if (call.name == "later") {
            std::lock_guard lock(recorder->mutex);
            recorder->held.push_back(std::move(call));
        } else if (call.name == "drop") {
            // Taken, never answered.
        } else {
            return false;
        }
        return true;
    };
}

shell::gtk::WindowRecord* TestApp::record(const std::string& label) {
    return shell::gtk::find_window(*app, label);
}

WebKitWebView* TestApp::view(const std::string& label) {
    auto* w = record(label);
    return w ? w->view : nullptr;
}

// The settings default to 300 by 200. adjust runs last, so it can override anything, as the drag
// test does by replacing the whole settings. A page that fails to load is reported as a test
// failure, but the window is still returned.
shell::Window TestApp::open(const std::string& label, const std::string& page,
                            std::function<void(shell::WindowSettings&)> adjust) {
    shell::WindowSettings s;
    s.label = label;
    s.url = page;
    s.width = 300;
    s.height = 200;
    if (adjust) adjust(s);
    auto window = shell().create_window(s);
    EXPECT_TRUE(window.ok()) << (window.ok() ? "" : window.error_text());
    // A failed create returns an empty Window, and no wait for a page follows.
    if (!window) return {};
    WebKitWebView* v = view(label);
    EXPECT_TRUE(pump_until([&] {
        if (webkit_web_view_is_loading(v)) return false;
        auto ready =
            run_js(v, "return document.readyState === 'complete' && !!window.__VL_BRIDGE__;");
        return ready && *ready == "true";
    })) << "page of "
        << label << " did not load";
    return window.value();
}

TestApp::~TestApp() { close_and_wait(app, processes_before); }

std::unique_ptr<TestApp> make_app(TestAppOptions options) {
    auto t = std::make_unique<TestApp>();
    shell::AppBuilder builder;
    builder.invoke_handler = recording_handler(t->recorder);
    builder.window_event_hook = options.window_event_hook;
    builder.plugins = options.plugins;
    shell::AppContext context;
    context.config.product_name = "Verdalune";
    context.config.version = "0.1.0-beta";
    context.config.identifier = "app.verdalune";
    context.config.plugins = options.plugin_settings;
    context.package_info.name = "Verdalune";
    context.authority = grant(options.granted);
    context.assets = make_store(options.pages);
    context.global_page_scripts = page_scripts();

    shell::gtk::Seams seams;
    TestApp* raw = t.get();
    // A drag is recorded as a DragCall holding the button and root position, and the window does
    // not move. launch_uri records the URI and answers with launch_error, which a test can set
    // beforehand.
    seams.begin_move_drag = [raw](GtkWindow*, int button, int x, int y, std::uint32_t) {
        raw->drags.push_back(DragCall{button, x, y});
    };
    seams.launch_uri = [raw](const std::string& uri,
                             std::function<void(std::optional<std::string>)> done) {
        raw->launched.push_back(uri);
        done(raw->launch_error);
    };
    seams.watch_resume = options.watch_resume;
    // Runs after the defaults above, so a test can replace them.
    if (options.adjust_seams) options.adjust_seams(seams);
    auto app = shell::gtk::build_app(std::move(builder), std::move(context), std::move(seams));
    EXPECT_TRUE(app.ok()) << (app.ok() ? "" : app.error_text());
    // On failure t->app stays empty, which is why the tests first assert that it is set.
    if (app) t->app = app.value();
    return t;
}

namespace {

struct JsWait {
    bool done = false;
    std::optional<std::string> result;
};

// On success the value's string form is kept; on failure, such as a thrown page exception, the
// error is freed and result stays nullopt. done is set either way, so the pump stops.
void on_js_done(GObject* source, GAsyncResult* result, gpointer data) {
    auto* wait = static_cast<JsWait*>(data);
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source),
                                                                            result, &error);
    if (value) {
        gchar* text = jsc_value_to_string(value);
        wait->result = text ? text : "undefined";
        g_free(text);
        g_object_unref(value);
    } else {
        g_error_free(error);
    }
    wait->done = true;
}

}  // namespace

// body runs inside an async arrow function, so it can await and must return its value. a holds the
// parsed args_json. For example, return 1 + 1 gives "2", return 'x' gives "\"x\"", and a body with
// no return gives undefined without quotes.
std::optional<std::string> run_js(WebKitWebView* view, const std::string& body,
                                  const std::string& args_json) {
    if (!view) return std::nullopt;
    auto wait = std::make_shared<JsWait>();
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    // All the arguments travel as one string parameter named args, which the wrapper parses.
    g_variant_dict_insert_value(&args, "args", g_variant_new_string(args_json.c_str()));
    // Serialised in the page: values carried back from the web process lose
    // the order of their keys.
    const std::string wrapped =
        "const a = JSON.parse(args);\nconst r = await (async () => {\n" + body +
        "\n})();\nreturn r === undefined ? 'undefined' : JSON.stringify(r);";
    // The wait record outlives a call that times out: the callback gets its
    // own reference.
    auto* keep = new std::shared_ptr<JsWait>(wait);
    // The call does not take the floating reference of its arguments.
    const auto arguments =
        shell::gtk::GVariantPtr::adopt(g_variant_ref_sink(g_variant_dict_end(&args)));
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, arguments.get(), nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* held = static_cast<std::shared_ptr<JsWait>*>(data);
            on_js_done(source, result, held->get());
            delete held;
        },
        keep);
    // After 15 s this gives nullopt, and the callback still frees keep when the call ends later.
    if (!pump_until([&] { return wait->done; }, 15s)) return std::nullopt;
    return wait->result;
}

// The answer reads {"ok":value} or {"err":reason}, or (no answer) when run_js got nothing.
// args_json is spliced in unquoted, so it must already be valid JSON.
std::string invoke(WebKitWebView* view, const std::string& cmd, const std::string& args_json) {
    auto out = run_js(view,
                      "return await window.__VL_BRIDGE__.invoke(a.cmd, a.args)"
                      ".then((v) => ({ ok: v }), (e) => ({ err: e }));",
                      "{\"cmd\":" + shell::json_quote(cmd) + ",\"args\":" + args_json + "}");
    return out.value_or("(no answer)");
}

// Uses the program's real context with its tray icon removed, registers every plugin, manages the
// shared state and routes commands to handler. launch_uri always fails with a fixed message, and
// resume watching is off. Unlike make_app, this also starts the app, and it returns nullptr if
// building or starting fails.
std::shared_ptr<shell::gtk::App> start_program(
    std::shared_ptr<verdalune::State> state, shell::InvokeHandler handler,
    const std::function<void(shell::gtk::Seams&)>& adjust_seams) {
    auto context = verdalune::build_context(verdalune::embedded_asset_store());
    EXPECT_TRUE(context.ok()) << context.error_text();
    if (!context.ok()) return nullptr;
    context.value().config.tray_icon.reset();

    shell::AppBuilder builder = shell::default_builder();
    for (const std::string_view name : shell::kPluginNames) {
        shell::register_plugin(builder, shell::PluginSpec{std::string(name)});
    }
    shell::manage_state(builder, std::move(state));
    shell::register_invoke_handler(builder, std::move(handler));
    shell::gtk::Seams seams;
    seams.launch_uri = [](const std::string&,
                          std::function<void(std::optional<std::string>)> done) {
        done("nothing is opened here");
    };
    seams.watch_resume = false;
    if (adjust_seams) adjust_seams(seams);
    auto built =
        shell::gtk::build_app(std::move(builder), std::move(context.value()), std::move(seams));
    EXPECT_TRUE(built.ok()) << built.error_text();
    if (!built.ok()) return nullptr;
    auto app = built.value();
    const shell::Status started = shell::gtk::start_app(*app);
    EXPECT_TRUE(started.ok()) << started.error_text();
    return started.ok() ? app : nullptr;
}

std::set<pid_t> web_processes() { return child_processes(getpid(), kWebProcessName); }

// Web processes that are children of this process and were absent from before.
std::set<pid_t> web_processes_since(const std::set<pid_t>& before) {
    std::set<pid_t> since;
    for (pid_t pid : web_processes()) {
        if (!before.contains(pid)) since.insert(pid);
    }
    return since;
}

void close_and_wait(std::shared_ptr<shell::gtk::App>& app, const std::set<pid_t>& before) {
    // Taken before closing, so only the processes this app started are awaited, not ones from
    // before it.
    const std::set<pid_t> its = web_processes_since(before);
    shell::gtk::close_app(app);
    // Lets callbacks queued by the close run, for at most 2 s.
    pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
    // A web process ends once the context that ran it is gone; one that does
    // not end within a minute never will.
    EXPECT_TRUE(pump_until(
        [&] {
            const std::set<pid_t> now = web_processes();
            return std::ranges::none_of(its, [&](pid_t pid) { return now.contains(pid); });
        },
        60s))
        << "a web process outlived its application";
}

// The destroy notify runs when the object is finalised, or when the same key is set again on it.
// The shared flag outlives the object so the test can read it afterwards.
std::shared_ptr<bool> watch_finalised(gpointer object) {
    auto gone = std::make_shared<bool>(false);
    g_object_set_data_full(G_OBJECT(object), "vl-test-finalised", new std::shared_ptr<bool>(gone),
                           [](gpointer data) {
                               auto* held = static_cast<std::shared_ptr<bool>*>(data);
                               **held = true;
                               delete held;
                           });
    return gone;
}

// Sends SIGKILL to every web child process. It fails if there is none, and it stops at the first
// kill that fails.
void kill_web_processes() {
    const auto pids = web_processes();
    ASSERT_FALSE(pids.empty()) << "no web process found";
    for (pid_t pid : pids) ASSERT_EQ(kill(pid, SIGKILL), 0);
}

}  // namespace verdalune::testkit
