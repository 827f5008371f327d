/*
 * Hosts one page of the program in a WebKitGTK view inside its own GTK window, so tests can drive
 * it and read from it. Pages come from the embedded asset store through the "verdalune" scheme,
 * and a harness script, prefixed with the test's configuration, is injected into every document.
 * Each query runs script in the page, then turns the GLib main loop until the engine answers or a
 * bound passes: eval, exec and text build on evaluate, while settle and advance build on
 * eval_async. Input is sent as synthetic GDK events, and sync_input waits until a trailing pointer
 * move shows the page has handled them. Web contexts are built once for each Network setting and
 * reused.
 */
#include "tests/pages/page_host.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

#include "shell/assets.h"
#include "shell/gtk/webview.h"
#include "shell/text.h"
#include "src/context/build_context.h"

namespace verdalune::testkit {
namespace {

using Clock = std::chrono::steady_clock;
using shell::json_quote;

// Returns an empty string when the file cannot be opened. A missing harness then leaves the
// injected script with only the configuration assignment.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The shell's own lookup, with its fallback order.
std::optional<std::pair<std::string, std::string>> lookup(const std::string& path) {
    // Uses the shell's own asset lookup, returning the bytes and MIME type as a pair.
    auto found = shell::lookup_asset(verdalune::embedded_asset_store(), path);
    if (!found) return std::nullopt;
    return std::make_pair(found->bytes, found->mime_type);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto found = lookup(path ? path : "/");
    if (!found) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "no asset %s", path);
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // g_bytes_new copies the data, and the stream holds its own reference to the bytes. Dropping
    // both local references after finish therefore leaves the response alive for the engine.
    auto* bytes = g_bytes_new(found->first.data(), found->first.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(found->first.size()),
                                     found->second.c_str());
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// A local server that accepts connections and never answers: a network that
// hangs. Its connections are kept open for the life of the process.
std::string hanging_proxy() {
    // Built once per process, and every later call returns the cached URI.
    static std::string uri;
    if (!uri.empty()) return uri;
    GSocketService* service = g_socket_service_new();
    GError* error = nullptr;
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    // Port 0 lets the system pick a free port, which is read back from the bound address.
    GSocketAddress* any = g_inet_socket_address_new(loopback, 0);
    GSocketAddress* bound = nullptr;
    g_socket_listener_add_address(G_SOCKET_LISTENER(service), any, G_SOCKET_TYPE_STREAM,
                                  G_SOCKET_PROTOCOL_TCP, nullptr, &bound, &error);
    g_object_unref(any);
    g_object_unref(loopback);
    // If the listener cannot be bound, the proxy falls back to the address that refuses at once.
    if (error) {
        g_error_free(error);
        return "http://127.0.0.1:1";
    }
    guint16 port = g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(bound));
    g_object_unref(bound);
    // The handler takes an extra reference on each connection and returns TRUE, so the connection
    // is neither closed nor answered.
    g_signal_connect(
        service, "incoming",
        G_CALLBACK(+[](GSocketService*, GSocketConnection* connection, GObject*, gpointer) {
            g_object_ref(connection);
            return TRUE;
        }),
        nullptr);
    g_socket_service_start(service);
    uri = "http://127.0.0.1:" + std::to_string(port);
    return uri;
}

// Contexts are created on first use for each Network value and kept in a static map for the
// process's life. Every PageHost with the same setting shares that context and its ephemeral
// website data.
WebKitWebContext* context_for(Network network) {
    static std::map<Network, WebKitWebContext*> contexts;
    auto it = contexts.find(network);
    if (it != contexts.end()) return it->second;

    // An ephemeral data manager writes nothing to disk.
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
    // Nothing leaves the machine: another host is reached only through a
    // proxy that refuses at once (port 1) or never answers.
    std::string proxy = network == Network::hanging ? hanging_proxy() : "http://127.0.0.1:1";
    WebKitNetworkProxySettings* settings =
        webkit_network_proxy_settings_new(proxy.c_str(), nullptr);
    webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                           settings);
    webkit_network_proxy_settings_free(settings);

    WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    // The document-viewer model turns the engine's cache off, so each load fetches from the scheme
    // handler.
    webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    // Registering the scheme as secure and CORS-enabled gives pages served from it a secure origin
    // and lets them make cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, "verdalune");
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "verdalune");
    webkit_web_context_register_uri_scheme(context, "verdalune", serve, nullptr, nullptr);
    contexts[network] = context;
    return context;
}

// A wait on the engine, bounded: the main loop runs until done() holds or the
// bound passes. A short timeout source makes sure the loop wakes to check.
template <typename Done>
bool run_until(Done done, std::chrono::milliseconds bound) {
    // The 20 ms timeout wakes the blocking iteration, so the deadline is checked even when no
    // other source fires. done() is read once more after the loop, so a condition met on the last
    // turn still reports true.
    const auto deadline = Clock::now() + bound;
    guint wake = g_timeout_add(
        20, +[](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && Clock::now() < deadline) g_main_context_iteration(nullptr, TRUE);
    g_source_remove(wake);
    return done();
}

// Shared between a waiting caller and an engine callback, and deleted exactly once. If the answer
// arrives in time, the waiter reads it and deletes it. If the waiter gives up first, it sets
// abandoned, and deliver deletes it when the late answer comes.
struct Pending {
    bool done = false;
    bool abandoned = false;
    std::string result;
};

// Takes ownership of both error and value and frees them. An error becomes text starting "!error:
// ", and a missing value becomes "null".
std::string finish_value(JSCValue* value, GError* error) {
    if (error) {
        std::string text = std::string("!error: ") + error->message;
        g_error_free(error);
        return text;
    }
    // The value is the JSON text the page wrote.
    if (!value) return "null";
    char* json = jsc_value_to_string(value);
    std::string text = json ? json : "null";
    g_free(json);
    g_object_unref(value);
    return text;
}

void deliver(Pending* pending, std::string text) {
    if (pending->abandoned) {
        delete pending;
        return;
    }
    pending->result = std::move(text);
    pending->done = true;
}

// On timeout, returns an "!error: " text instead of a result, and leaves the Pending for the
// callback to delete.
std::string await_pending(Pending* pending, std::chrono::milliseconds bound) {
    run_until([&] { return pending->done; }, bound);
    if (!pending->done) {
        pending->abandoned = true;
        return "!error: no answer from the page";
    }
    std::string result = std::move(pending->result);
    delete pending;
    return result;
}

// Bound for every evaluation and snapshot wait.
constexpr auto kEvalBound = std::chrono::seconds(20);

// Input event times, far apart so that no press counts as part of a double
// click.
guint32 event_time() {
    // Each call advances by 1000, so the first event time is 2000. pointer uses time + 1 for its
    // button event, which stays below the next call's value.
    static guint32 time = 1000;
    time += 1000;
    return time;
}

std::string screenshot_dir() { return VL_PAGES_SCREENSHOT_DIR; }

}  // namespace

// The configuration is pasted in as JavaScript source before the harness, so it must be a valid
// expression such as "{bridgeLate: true}". Being injected at document start in the top frame, it
// runs before the page's own scripts on every load of this view.
PageHost::PageHost(PageOptions options) : options_(std::move(options)) {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string harness = "window.__VL_TEST_CONFIG__ = " + options_.config + ";\n" +
                          read_file(std::string(VL_PAGES_TEST_DIR) + "/harness.js");
    WebKitUserScript* script =
        webkit_user_script_new(harness.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);

    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                         context_for(options_.network), "user-content-manager",
                                         content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(view_);
    // Console messages go to stdout only when VL_PAGES_CONSOLE is set.
    webkit_settings_set_enable_write_console_messages_to_stdout(
        settings, g_getenv("VL_PAGES_CONSOLE") != nullptr);
    // Run and drawn as in the program's windows.
    shell::gtk::set_page_drawing(settings);
    // What the program's windows do with the engine's own menu.
    shell::gtk::refuse_engine_menu(view_);

    // The window and view are fixed to the configured size and cannot be resized, so the page lays
    // out in the same viewport on every run.
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window_), options_.width, options_.height);
    gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
    gtk_widget_set_size_request(GTK_WIDGET(view_), options_.width, options_.height);
    // A transparent page gets an RGBA visual (when the screen has one) and a clear view
    // background, so nothing but the page's own drawing is painted.
    if (options_.transparent) {
        GdkScreen* screen = gtk_widget_get_screen(window_);
        if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen))
            gtk_widget_set_visual(window_, rgba);
        gtk_widget_set_app_paintable(window_, TRUE);
        const GdkRGBA clear = {0, 0, 0, 0};
        webkit_web_view_set_background_color(view_, &clear);
    }
    gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
    gtk_widget_show_all(window_);

    const std::string uri = "verdalune://localhost/" + options_.page;
    webkit_web_view_load_uri(view_, uri.c_str());
    // The harness exists once the document has started.
    wait_for("typeof window.__VL_TEST__ === 'object' && document.readyState !== 'loading'");
}

// Destroying the window also destroys the view inside it. The loop is then drained for up to 500
// ms.
PageHost::~PageHost() {
    if (window_) gtk_widget_destroy(window_);
    // Let the engine take the page down before the next one starts.
    run_until([] { return !g_main_context_pending(nullptr); }, std::chrono::milliseconds(500));
}

// The script's completion value is turned to text with jsc_value_to_string, and an engine error
// becomes "!error: ...". A timeout also returns an "!error: " text, and the late callback frees
// the Pending through deliver.
std::string PageHost::evaluate(const std::string& script) {
    auto* pending = new Pending;
    webkit_web_view_evaluate_javascript(
        view_, script.c_str(), -1, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            std::string text;
            if (error) {
                text = std::string("!error: ") + error->message;
                g_error_free(error);
            } else {
                char* s = jsc_value_to_string(value);
                text = s ? s : "null";
                g_free(s);
                g_object_unref(value);
            }
            deliver(static_cast<Pending*>(data), std::move(text));
        },
        pending);
    return await_pending(pending, kEvalBound);
}

// Serialises the value in the page with JSON.stringify, so eval("'a'") returns "\"a\"" and
// undefined returns "null". An exception comes back as text starting "!error: ". The newline
// before the closing parenthesis keeps an expression that ends in a // comment from swallowing it.
std::string PageHost::eval(const std::string& expression) {
    return evaluate("(() => { try { const v = (" + expression +
                    "\n); return JSON.stringify(v === undefined ? null : v); }"
                    " catch (e) { return '!error: ' + e; } })()");
}

std::string PageHost::eval_async(const std::string& function_body) {
    // Serialised in the page: a value carried back from the web process may
    // come with its keys in another order.
    const std::string wrapped =
        "const v = await (async () => {\n" + function_body +
        "\n})();\nreturn JSON.stringify(v === undefined ? null : v) ?? 'null';";
    auto* pending = new Pending;
    webkit_web_view_call_async_javascript_function(
        view_, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
                WEBKIT_WEB_VIEW(source), result, &error);
            deliver(static_cast<Pending*>(data), finish_value(value, error));
        },
        pending);
    return await_pending(pending, kEvalBound);
}

// Statements run in an arrow function, so the result is "null" unless they return something.
std::string PageHost::exec(const std::string& statements) {
    return eval("(() => {\n" + statements + "\n})()");
}

// The whole JSON text must parse as a number. "null", a quoted "\"5\"" or an "!error: " text all
// give NaN, while "0" gives 0.
double PageHost::number(const std::string& expression) {
    const std::string out = eval(expression);
    char* end = nullptr;
    const double value = std::strtod(out.c_str(), &end);
    if (out.empty() || end != out.c_str() + out.size())
        return std::numeric_limits<double>::quiet_NaN();
    return value;
}

// Unlike eval, the value goes through String, not JSON. So text("'a'") returns a, text("1+1")
// returns 2, and undefined returns "undefined".
std::string PageHost::text(const std::string& expression) {
    return evaluate("(() => { try { return String(" + expression +
                    "\n); } catch (e) { return '!error: ' + e; } })()");
}

// Each poll is itself an evaluation that turns the loop. "!!" forces a boolean, so only the exact
// text "true" counts, and an "!error: " text counts as not yet.
bool PageHost::wait_for(const std::string& condition, std::chrono::milliseconds bound) {
    const auto deadline = Clock::now() + bound;
    while (Clock::now() < deadline) {
        if (eval("!!(" + condition + ")") == "true") return true;
        // Give the engine a turn before looking again.
        run_until([] { return false; }, std::chrono::milliseconds(10));
    }
    return false;
}

// Returns once the page has run a task posted through a MessageChannel. Microtasks queued by
// earlier work run before any later task, so they have run by then.
void PageHost::settle() {
    eval_async(
        "await new Promise((r) => { const c = new MessageChannel(); c.port1.onmessage = r; "
        "c.port2.postMessage(0); }); return 0;");
}

// Moves the harness's clock and awaits the promise the harness returns for it.
void PageHost::advance(int ms) {
    eval_async("await window.__VL_TEST__.clock.advance(" + std::to_string(ms) + "); return 0;");
}

// Viewport coordinates of the element's box centre, read in two evaluations. A missing element
// makes both NaN.
std::pair<double, double> PageHost::centre(const std::string& element_id) {
    const double x = number("(() => { const r = document.getElementById(" + json_quote(element_id) +
                            ").getBoundingClientRect(); return r.left + r.width / 2; })()");
    const double y = number("(() => { const r = document.getElementById(" + json_quote(element_id) +
                            ").getBoundingClientRect(); return r.top + r.height / 2; })()");
    return {x, y};
}

// Sends a move to the point, then a press or release there. For a release, the state holds that
// button's mask: button 1 gives GDK_BUTTON1_MASK and button 3 the mask two bits higher. A press
// carries an empty state. Root coordinates add the view window's screen origin.
void PageHost::pointer(double x, double y, int button, bool down) {
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    GdkDisplay* display = gdk_window_get_display(target);
    GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    const guint32 time = event_time();
    int ox = 0, oy = 0;
    gdk_window_get_origin(target, &ox, &oy);

    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    // gdk_event_free drops a reference to the event's window, so each event takes its own.
    motion->motion.window = GDK_WINDOW(g_object_ref(target));
    motion->motion.time = time;
    motion->motion.x = x;
    motion->motion.y = y;
    motion->motion.x_root = ox + x;
    motion->motion.y_root = oy + y;
    motion->motion.state = down ? 0 : (GDK_BUTTON1_MASK << (button - 1));
    gdk_event_set_device(motion, device);
    gtk_main_do_event(motion);
    gdk_event_free(motion);

    GdkEvent* ev = gdk_event_new(down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    ev->button.window = GDK_WINDOW(g_object_ref(target));
    ev->button.time = time + 1;
    ev->button.x = x;
    ev->button.y = y;
    ev->button.x_root = ox + x;
    ev->button.y_root = oy + y;
    ev->button.button = static_cast<guint>(button);
    ev->button.state = down ? 0 : (GDK_BUTTON1_MASK << (button - 1));
    gdk_event_set_device(ev, device);
    gtk_main_do_event(ev);
    gdk_event_free(ev);
}

void PageHost::press(const std::string& element_id, int button) {
    auto [x, y] = centre(element_id);
    pointer(x, y, button, true);
}

void PageHost::release(const std::string& element_id, int button) {
    auto [x, y] = centre(element_id);
    pointer(x, y, button, false);
}

// Press and release each look up the centre again. sync_input makes sure the page has handled both
// before click returns.
void PageHost::click(const std::string& element_id, int button) {
    press(element_id, button);
    release(element_id, button);
    sync_input();
}

// The harness counts mousemove events. The count is taken first, then a move is sent, and the
// method waits until the count grows, then settles. nudge alternates the move between x = 2 and x
// = 1, so two syncs in a row never move to the same point.
void PageHost::sync_input() {
    // Input reaches the page in order: once a later pointer move has arrived,
    // the engine has handled everything sent before it (a press on a
    // disabled button produces no event at all, so its own events cannot
    // serve).
    static int nudge = 0;
    nudge = (nudge + 1) % 2;
    const std::string moves =
        "window.__VL_TEST__.mouse.filter((m) => m.type === 'mousemove').length";
    const double before = number(moves);
    GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
    GdkEvent* motion = gdk_event_new(GDK_MOTION_NOTIFY);
    motion->motion.window = GDK_WINDOW(g_object_ref(target));
    motion->motion.time = event_time();
    motion->motion.x = 1 + nudge;
    motion->motion.y = 1;
    gdk_event_set_device(
        motion, gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target))));
    gtk_main_do_event(motion);
    gdk_event_free(motion);
    wait_for(moves + " > " + std::to_string(before));
    settle();
}

// The keycode comes from the first keymap entry for the keyval, or 0 when there is none. Press and
// release are both sent to the top window.
void PageHost::key(unsigned keyval) {
    GdkWindow* target = gtk_widget_get_window(window_);
    GdkDisplay* display = gdk_window_get_display(target);
    GdkDevice* keyboard = gdk_seat_get_keyboard(gdk_display_get_default_seat(display));
    GdkKeymapKey* keys = nullptr;
    gint n = 0;
    guint16 code = 0;
    if (gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &n) &&
        n > 0) {
        code = static_cast<guint16>(keys[0].keycode);
    }
    g_free(keys);
    for (GdkEventType type : {GDK_KEY_PRESS, GDK_KEY_RELEASE}) {
        GdkEvent* ev = gdk_event_new(type);
        ev->key.window = GDK_WINDOW(g_object_ref(target));
        ev->key.time = GDK_CURRENT_TIME;
        ev->key.keyval = keyval;
        ev->key.hardware_keycode = code;
        gdk_event_set_device(ev, keyboard);
        gtk_main_do_event(ev);
        gdk_event_free(ev);
    }
}

// Reports whether the page's visibilityState followed the window within wait_for's bound.
bool PageHost::set_visible(bool visible) {
    if (visible)
        gtk_widget_show(window_);
    else
        gtk_widget_hide(window_);
    return wait_for(std::string("document.visibilityState === ") +
                    (visible ? "'visible'" : "'hidden'"));
}

// Uses the same abandon-and-free-on-arrival pattern as Pending. A transparent window keeps the
// background transparent in the PNG. Returns the file path, or nullopt when the snapshot times out
// or fails or the PNG cannot be written.
std::optional<std::string> PageHost::screenshot(const std::string& name) {
    struct Shot {
        bool done = false;
        bool abandoned = false;
        cairo_surface_t* surface = nullptr;
    };
    auto* shot = new Shot;
    const auto options = options_.transparent ? WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND
                                              : WEBKIT_SNAPSHOT_OPTIONS_NONE;
    webkit_web_view_get_snapshot(
        view_, WEBKIT_SNAPSHOT_REGION_VISIBLE, options, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            auto* s = static_cast<Shot*>(data);
            cairo_surface_t* surface =
                webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            if (s->abandoned) {
                if (surface) cairo_surface_destroy(surface);
                delete s;
                return;
            }
            s->surface = surface;
            s->done = true;
        },
        shot);
    run_until([&] { return shot->done; }, kEvalBound);
    if (!shot->done) {
        shot->abandoned = true;
        return std::nullopt;
    }
    std::unique_ptr<Shot> owned(shot);
    if (!shot->surface) return std::nullopt;
    // Creates the screenshot directory if needed, and writes the file there as "<name>.png".
    g_mkdir_with_parents(screenshot_dir().c_str(), 0755);
    const std::string path = screenshot_dir() + "/" + name + ".png";
    const cairo_status_t status = cairo_surface_write_to_png(shot->surface, path.c_str());
    cairo_surface_destroy(shot->surface);
    if (status != CAIRO_STATUS_SUCCESS) return std::nullopt;
    return path;
}

}  // namespace verdalune::testkit
