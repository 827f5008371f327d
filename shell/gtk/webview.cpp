#include "shell/gtk/webview.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "shell/gtk/bridge.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/events.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/window.h"
#include "shell/links.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

// Measured on this machine (bench/RESULTS.md, "Compositing policy"): without
// a GPU the compositor costs several times the CPU and tens of MB of memory
// for the pages' ring transition, so pages are painted without it.
constexpr WebKitHardwareAccelerationPolicy kAccelerationPolicy =
    WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;

// A page that crashes its web process is reloaded. A few crashes in quick
// succession stop the quick reloads, so a page that always crashes does not
// spin; the page is then tried again after a wait that grows to the last one
// here, which repeats, and at once when the program shows its window or a
// person presses or types in it: a running program never keeps a blank
// window in front of someone. A crash after a quiet spell
// (counted from the last crash or retry) starts afresh, so crashes days apart
// are each reloaded at once.
constexpr int kMaxCrashReloads = 3;
constexpr gint64 kCrashSpellUs = 60 * G_USEC_PER_SEC;
constexpr std::array<std::chrono::milliseconds, 4> kCrashRetryDelays = {
    std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::minutes(2),
    std::chrono::minutes(10)};

// A window found again from a callback that may outlive it.
struct WindowHandle {
    std::weak_ptr<App> app;
    Window window;
};

void disable_feature(WebKitSettings* settings, std::string_view identifier) {
    using FeatureListPtr = GPtr<WebKitFeatureList, webkit_feature_list_unref>;
    const auto features = FeatureListPtr::adopt(webkit_settings_get_all_features());
    for (gsize i = 0; i < webkit_feature_list_get_length(features.get()); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features.get(), i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
}

// A page loaded again after its web process died learns so at document start,
// before its own scripts run: what it held in memory is gone, and events sent
// meanwhile never reached it.
constexpr const char* kRevivalScript =
    "Object.defineProperty(window, '__VL_REVIVED__', { value: true, enumerable: false });";

constexpr const char* kPageScriptScope[] = {"verdalune://*/*", nullptr};

// The next load of the window's page is a revival.
void mark_revival(WindowRecord& w) {
    if (w.revival_script || !w.content) return;
    w.revival_script = UserScriptPtr::adopt(webkit_user_script_new(
        kRevivalScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptScope, nullptr));
    webkit_user_content_manager_add_script(w.content.get(), w.revival_script.get());
}

// The colour under everything the page paints: the root's background, or the
// body's when the root has none (CSS carries either to the canvas). Read in a
// world of the shell's own, which the page's scripts cannot reach.
constexpr const char* kBackgroundScript = R"JS((() => {
  for (const el of [document.documentElement, document.body]) {
    if (!el) continue;
    const colour = getComputedStyle(el).backgroundColor;
    if (colour && colour !== 'transparent' && colour !== 'rgba(0, 0, 0, 0)') return colour;
  }
  return '';
})())JS";
constexpr const char* kShellWorld = "verdalune-shell";

// What an opaque window shows where its page paints nothing: while the page
// loads again, and while it is gone (a view without its web process paints
// nothing at all, so the window's own background shows there). Without a
// colour, the engine's white and the theme's background.
void paint_page_background(WindowRecord& w, std::optional<GdkRGBA> colour) {
    w.page_background = colour;
    const GdkRGBA engine_default{1, 1, 1, 1};
    webkit_web_view_set_background_color(w.view, colour ? &*colour : &engine_default);
    GtkStyleContext* style = gtk_widget_get_style_context(w.window);
    if (!colour) {
        if (w.background_css)
            gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(w.background_css.get()));
        w.background_css.reset();
        return;
    }
    if (!w.background_css) {
        w.background_css = adopt_object(gtk_css_provider_new());
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(w.background_css.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const auto text = GCharPtr::adopt(gdk_rgba_to_string(&*colour));
    const std::string css =
        std::string("* { background-color: ") + text.get() + "; background-image: none; }";
    gtk_css_provider_load_from_data(w.background_css.get(), css.c_str(), -1, nullptr);
}

void on_background_read(GObject* source, GAsyncResult* result, gpointer data) {
    const auto handle = take_data<WindowHandle>(data);
    const auto value = adopt_object(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    if (!value) return;
    const auto text = GCharPtr::adopt(
        jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
    GdkRGBA colour;
    const bool opaque = text && gdk_rgba_parse(&colour, text.get()) && colour.alpha >= 1.0;
    auto app = handle->app.lock();
    WindowRecord* w = app ? find_window(*app, handle->window) : nullptr;
    // The page may have gone with its view meanwhile.
    if (!w || w->view != WEBKIT_WEB_VIEW(source) || w->transparent) return;
    paint_page_background(*w, opaque ? std::optional<GdkRGBA>(colour) : std::nullopt);
}

void learn_page_background(WindowRecord& w) {
    if (w.transparent) return;
    webkit_web_view_evaluate_javascript(w.view, kBackgroundScript, -1, kShellWorld, nullptr,
                                        nullptr, on_background_read,
                                        new_data<WindowHandle>(w.app->self, Window{w.label, w.id}));
}

bool is_blank(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

// A page's request for a new window (target="_blank", window.open) never
// gets one of ours: web addresses and mail go to the user's default handler,
// anything else nowhere.
void open_outside(WindowRecord& w, const std::string& uri) {
    if (!is_external_link(uri) || !w.app->seams.launch_uri) return;
    w.app->seams.launch_uri(uri, [uri](std::optional<std::string> error) {
        if (error) g_message("could not open %s: %s", uri.c_str(), error->c_str());
    });
}

std::string request_uri(WebKitNavigationAction* action) {
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    return uri ? uri : "";
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    const std::string uri =
        request_uri(webkit_navigation_policy_decision_get_navigation_action(nav));
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        (is_app_page_uri(uri) || is_blank(uri))) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) open_outside(*w, uri);
    return TRUE;
}

// window.open arrives here rather than as a new-window decision.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    open_outside(*static_cast<WindowRecord*>(data), request_uri(action));
    return nullptr;
}

// The engine's own menu (Back, Forward, Stop, Reload) has no place in an app
// window: it takes the pointer from the page, and its Reload would drop what
// the page holds. The secondary button and the Menu key belong to the page.
gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
    return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (event == WEBKIT_LOAD_FINISHED) {
        // The revived document has read its mark; later loads are ordinary.
        forget_revival(*w);
        learn_page_background(*w);
    }
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document has none of the old one's callbacks.
    w->subscriptions.clear();
    w->page_gone = false;
    // The view forgets its address with its web process.
    const char* uri = webkit_web_view_get_uri(view);
    w->page_uri = uri ? uri : "";
    // However it came back, the page is there: a waiting retry would only
    // load it again.
    cancel_page_retry(*w);
}

// A window's view not left without its page, other than the window's own.
WebKitWebView* living_view(App& app, const WindowRecord* except) {
    for (const auto& [id, other] : app.windows) {
        if (other.get() != except && other->view && !other->page_gone) return other->view;
    }
    return nullptr;
}

WebKitWebView* make_view(App& app, WindowRecord& w, WebKitWebView* related);

// A new view for the window, joined to the web process of a living one, with
// the old view's page. The old view is dropped: the engine gives a view that
// lost its process a process of its own when it reloads, so windows that
// shared one before a crash would each keep one after it.
void rejoin(WindowRecord& w, WebKitWebView* living, const std::string& uri) {
    WebKitWebView* old = w.view;
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(GTK_WIDGET(old), &width, &height);
    const bool focused = gtk_window_get_focus(GTK_WINDOW(w.window)) == GTK_WIDGET(old);
    // The old view's handlers go with it.
    g_signal_handlers_disconnect_by_data(old, &w);
    gtk_widget_destroy(GTK_WIDGET(old));
    w.press = PressState{};
    w.view = make_view(*w.app, w, living);
    GtkWidget* view = GTK_WIDGET(w.view);
    gtk_widget_set_size_request(view, width, height);
    gtk_container_add(GTK_CONTAINER(w.window), view);
    gtk_widget_show(view);
    if (focused) gtk_widget_grab_focus(view);
    webkit_web_view_load_uri(w.view, uri.c_str());
}

// Loads the window's lost page again, in the web process of the windows
// whose pages are back when there are any.
void load_again(WindowRecord& w) {
    w.page_gone = false;
    WebKitWebView* living = living_view(*w.app, &w);
    if (living && is_app_page_uri(w.page_uri)) return rejoin(w, living, w.page_uri);
    webkit_web_view_reload(w.view);
}

// From the loop, not from inside a signal of the view: the view may be
// replaced, and every window the same crash took has heard of it by then,
// so none is taken for living.
void load_again_soon(WindowRecord& w) {
    if (w.bring_back) return;
    w.bring_back = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            const auto* handle = static_cast<WindowHandle*>(data);
            auto app = handle->app.lock();
            WindowRecord* still = app ? find_window(*app, handle->window) : nullptr;
            if (!still) return G_SOURCE_REMOVE;
            // Every page due back now, the oldest window's first: it keeps its
            // view when no other page is alive (and with it what the engine
            // keeps for a view outside its web process, such as the page's
            // session storage); the later windows join its process.
            for (auto& [id, due] : app->windows) {
                if (!due->bring_back) continue;
                if (due.get() != still) g_source_remove(due->bring_back);
                due->bring_back = 0;
                load_again(*due);
            }
            return G_SOURCE_REMOVE;
        },
        new_data<WindowHandle>(w.app->self, Window{w.label, w.id}), free_data<WindowHandle>);
}

// A retry after the quick reloads were spent: a crash soon after it belongs
// to the same spell and waits again, longer.
void retry_now(WindowRecord& w) {
    w.last_crash_us = w.app->seams.monotonic_us();
    load_again_soon(w);
}

void retry_later(WindowRecord& w) {
    cancel_page_retry(w);
    const std::size_t step =
        std::min(static_cast<std::size_t>(w.crash_backoffs), kCrashRetryDelays.size() - 1);
    if (step + 1 < kCrashRetryDelays.size()) ++w.crash_backoffs;
    // The timer finds its window again: it may have gone meanwhile.
    std::weak_ptr<App> weak = w.app->self;
    const Window handle{w.label, w.id};
    w.crash_retry = w.app->seams.start_timer(kCrashRetryDelays[step], [weak, handle] {
        auto app = weak.lock();
        WindowRecord* still = app ? find_window(*app, handle) : nullptr;
        if (!still) return;
        still->crash_retry = 0;
        retry_now(*still);
    });
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // However the page comes back (now, after a wait, or when shown), its
    // next load is a revival.
    w->page_gone = true;
    mark_revival(*w);
    const std::int64_t now = w->app->seams.monotonic_us();
    if (now - w->last_crash_us > kCrashSpellUs) {
        w->crash_reloads = 0;
        w->crash_backoffs = 0;
    }
    w->last_crash_us = now;
    if (w->crash_reloads >= kMaxCrashReloads) return retry_later(*w);
    ++w->crash_reloads;
    load_again_soon(*w);
}

// A person's press or key in a window whose page waits for its retry: the
// waits only keep a crashing page from spinning on its own.
gboolean on_person(GtkWidget*, GdkEvent*, gpointer data) {
    revive_page(*static_cast<WindowRecord*>(data));
    return FALSE;
}

// The view with the window's settings and handlers; the content manager is
// the window's, made once (it keeps the bridge handlers).
WebKitWebView* make_view(App& app, WindowRecord& w, WebKitWebView* related) {
    GObject* object =
        related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", w.content.get(),
                                                     "settings", app.web_settings.get(), nullptr))
                : static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context",
                                                     app.web_context.get(), "user-content-manager",
                                                     w.content.get(), "settings",
                                                     app.web_settings.get(), nullptr));
    auto* view = WEBKIT_WEB_VIEW(object);
    if (w.transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    } else if (w.page_background) {
        webkit_web_view_set_background_color(view, &*w.page_background);
    }
    // Handlers that get the record: disconnected when the view is replaced
    // (rejoin) or when the record goes.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &w);
    refuse_engine_menu(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
    g_signal_connect(view, "button-press-event", G_CALLBACK(on_person), &w);
    connect_press_tracking(w, GTK_WIDGET(view));
    return view;
}

}  // namespace

void refuse_engine_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
}

void revive_page(WindowRecord& w) {
    if (!w.crash_retry) return;
    cancel_page_retry(w);
    retry_now(w);
}

void forget_revival(WindowRecord& w) {
    if (!w.revival_script) return;
    if (w.content) {
        webkit_user_content_manager_remove_script(w.content.get(), w.revival_script.get());
    }
    w.revival_script.reset();
}

void cancel_page_retry(WindowRecord& w) {
    if (w.bring_back) g_source_remove(w.bring_back);
    w.bring_back = 0;
    if (!w.crash_retry) return;
    w.app->seams.cancel_timer(w.crash_retry);
    w.crash_retry = 0;
}

bool is_app_page_uri(std::string_view uri) {
    if (!uri.starts_with(kPageOrigin)) return false;
    const std::string_view rest = uri.substr(kPageOrigin.size());
    return rest.empty() || rest.front() == '/';
}

bool is_external_link(std::string_view uri) {
    static constexpr std::string_view kSchemes[] = {"http", "https", "mailto"};
    return opens_outside(uri, kSchemes);
}

void set_page_drawing(WebKitSettings* settings) {
    webkit_settings_set_hardware_acceleration_policy(settings, kAccelerationPolicy);
    // A hidden page keeps its timers: the main page counts a break down on
    // its own one-second timer while its window may be hidden.
    disable_feature(settings, "HiddenPageDOMTimerThrottling");
}

Status init_web(App& app) {
    // Nothing a page stores outlives the process: the program keeps its state
    // in memory only, and no network content is ever cached.
    app.web_context = adopt_object(webkit_web_context_new_ephemeral());
    webkit_web_context_set_cache_model(app.web_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(app);

    app.web_settings = adopt_object(webkit_settings_new());
    WebKitSettings* settings = app.web_settings.get();
    set_page_drawing(settings);
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    webkit_settings_set_enable_page_cache(settings, FALSE);

    auto add_script = [&](std::string_view source) {
        const std::string text(source);
        app.user_scripts.push_back(UserScriptPtr::adopt(webkit_user_script_new(
            text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptScope, nullptr)));
    };
    for (std::string_view script : app.context.global_page_scripts) add_script(script);
    add_script(drag_region_script());
    return ok_status();
}

void free_web(App& app) {
    app.user_scripts.clear();
    app.web_settings.reset();
    app.web_context.reset();
}

WebKitWebView* new_web_view(App& app, WindowRecord& w) {
    w.content = adopt_object(webkit_user_content_manager_new());
    for (const UserScriptPtr& script : app.user_scripts) {
        webkit_user_content_manager_add_script(w.content.get(), script.get());
    }
    // The page knows its window by label: what it keeps for itself outlives
    // its view, which a crash may replace.
    const std::string label_script = "Object.defineProperty(window, '__VL_WINDOW__', { value: " +
                                     json_quote(w.label) + ", enumerable: false });";
    const auto label = UserScriptPtr::adopt(webkit_user_script_new(
        label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptScope, nullptr));
    webkit_user_content_manager_add_script(w.content.get(), label.get());
    connect_bridge(w);
    connect_drag_handler(w);
    // Later views share the web process of a view whose page is alive.
    return make_view(app, w, living_view(app, &w));
}

}  // namespace shell::gtk
