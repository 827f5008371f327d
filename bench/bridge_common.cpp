/*
 * Helpers the benchmark programs build on: a display and GTK, a GTK-backend application over
 * in-memory pages, a window whose page and bridge are ready, and page script evaluated with its
 * answer awaited. Every wait goes through pump_until, which runs the default main context until a
 * condition holds, so run_js can itself be called inside a pump_until condition, as open_window
 * does.
 */
#include "bridge_common.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>

#include "shell/app_context.h"
#include "shell/gtk/window.h"
#include "tests/support/asset_files.h"

namespace verdalune::bench {

// Takes main's own argc and argv, so a re-run gets the same arguments.
bool ensure_display(int& argc, char**& argv) {
    // VL_BENCH_NESTED is set before the exec and inherited, so it stops a second re-exec if the
    // re-run still has no display.
    if (!g_getenv("DISPLAY") && !g_getenv("WAYLAND_DISPLAY") && !g_getenv("VL_BENCH_NESTED")) {
        g_setenv("VL_BENCH_NESTED", "1", TRUE);
        std::vector<char*> args = {const_cast<char*>("xvfb-run"), const_cast<char*>("-a"),
                                   const_cast<char*>("dbus-run-session"), const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        // execvp returns only on failure; on success this process becomes the wrapped run.
        execvp("xvfb-run", args.data());
        std::perror("xvfb-run");
        return false;
    }
    if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11,*");
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    return gtk_init_check(&argc, &argv);
}

// A predicate that already holds returns true even with a zero bound; each iteration blocks until
// a source is ready, so the deadline is checked only between events and can be overrun.
bool pump_until(const std::function<bool()>& pred, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

std::shared_ptr<shell::gtk::App> make_app(std::vector<std::pair<std::string, std::string>> files,
                                          shell::InvokeHandler handler) {
    auto assets = verdalune::testkit::store_from_files(std::move(files));
    if (!assets) {
        std::fprintf(stderr, "cannot compress the pages\n");
        return nullptr;
    }
    shell::AppBuilder builder;
    builder.invoke_handler = std::move(handler);
    shell::AppContext context;
    context.config.product_name = "Verdalune";
    shell::GrantTable grants;
    shell::CommandGrant g;
    // Only the window labelled main may listen and unlisten for events.
    g.window_patterns.push_back(shell::compile_label_pattern("main").value());
    for (const char* name : {"plugin:event|listen", "plugin:event|unlisten"}) {
        grants.allowed[name].push_back(g);
    }
    context.authority = shell::build_runtime_authority({}, std::move(grants));
    context.assets = std::move(assets);
    context.global_page_scripts = {verdalune::testkit::bridge_script()};
    shell::gtk::Seams seams;
    seams.watch_resume = false;
    auto app = shell::gtk::build_app(std::move(builder), std::move(context), std::move(seams));
    if (!app) {
        std::fprintf(stderr, "cannot build the application: %s\n", app.error_text().c_str());
        return nullptr;
    }
    return app.value();
}

bool open_window(shell::gtk::App& app, const std::string& label, const std::string& page, int width,
                 int height) {
    shell::WindowSettings s;
    s.label = label;
    s.url = page;
    s.width = width;
    s.height = height;
    auto w = shell::gtk::create_window(app, s);
    if (!w) {
        std::fprintf(stderr, "cannot create the window: %s\n", w.error_text().c_str());
        return false;
    }
    WebKitWebView* view = shell::gtk::find_window(app, label)->view;
    return pump_until(
        [&] {
            // Each poll runs run_js, which pumps the loop itself; 10 s bounds one check, 30 s the
            // whole wait.
            if (webkit_web_view_is_loading(view)) return false;
            return run_js(view,
                          "return document.readyState === 'complete' && !!window.__VL_BRIDGE__;",
                          std::chrono::seconds(10)) == "true";
        },
        std::chrono::seconds(30));
}

std::optional<std::string> run_js(WebKitWebView* view, const std::string& body,
                                  std::chrono::milliseconds bound) {
    struct Wait {
        bool done = false;
        std::optional<std::string> result;
    };
    auto wait = std::make_shared<Wait>();
    // The body runs inside an async function, so it may await and must return: "return 1 + 1;"
    // gives 2, and no return gives the text undefined.
    const std::string wrapped =
        "const r = await (async () => {\n" + body +
        "\n})();\nreturn r === undefined ? 'undefined' : JSON.stringify(r);";
    webkit_web_view_call_async_javascript_function(
        view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // The heap shared_ptr keeps Wait alive until this callback runs, even after run_js has
            // timed out; the callback deletes it.
            auto* held = static_cast<std::shared_ptr<Wait>*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            if (value) {
                gchar* text = jsc_value_to_string(value);
                (*held)->result = text ? text : "";
                g_free(text);
                g_object_unref(value);
            } else {
                // A failed script leaves result empty, so a failure and a timeout both return
                // nullopt.
                std::fprintf(stderr, "page script failed: %s\n", error->message);
                g_error_free(error);
            }
            (*held)->done = true;
            delete held;
        },
        new std::shared_ptr<Wait>(wait));
    if (!pump_until([&] { return wait->done; }, bound)) return std::nullopt;
    return wait->result;
}

}  // namespace verdalune::bench
