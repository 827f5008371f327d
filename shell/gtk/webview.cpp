#include "shell/gtk/webview.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <string>

#include "shell/gtk/bridge.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/events.h"
#include "shell/gtk/scheme.h"
#include "shell/gtk/window.h"
#include "shell/links.h"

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
// here, which repeats, and at once when the program shows its window: a
// running program never keeps a blank window. A crash after a quiet spell
// (counted from the last crash or retry) starts afresh, so crashes days apart
// are each reloaded at once.
constexpr int kMaxCrashReloads = 3;
constexpr gint64 kCrashSpellUs = 60 * G_USEC_PER_SEC;
constexpr std::array<std::chrono::milliseconds, 4> kCrashRetryDelays = {
    std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::minutes(2),
    std::chrono::minutes(10)};

void disable_feature(WebKitSettings* settings, std::string_view identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            webkit_settings_set_feature_enabled(settings, feature, FALSE);
        }
    }
    webkit_feature_list_unref(features);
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
    w.revival_script = webkit_user_script_new(kRevivalScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                              WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
                                              kPageScriptScope, nullptr);
    webkit_user_content_manager_add_script(w.content, w.revival_script);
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

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    // The revived document has read its mark; later loads are ordinary.
    if (event == WEBKIT_LOAD_FINISHED) forget_revival(*w);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document has none of the old one's callbacks.
    w->subscriptions.clear();
    // However it came back, the page is there: a waiting retry would only
    // load it again.
    cancel_page_retry(*w);
}

// A retry after the quick reloads were spent: a crash soon after it belongs
// to the same spell and waits again, longer.
void retry_now(WindowRecord& w) {
    w.last_crash_us = w.app->seams.monotonic_us();
    webkit_web_view_reload(w.view);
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

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto* w = static_cast<WindowRecord*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    // However the page comes back (now, after a wait, or when shown), its
    // next load is a revival.
    mark_revival(*w);
    const std::int64_t now = w->app->seams.monotonic_us();
    if (now - w->last_crash_us > kCrashSpellUs) {
        w->crash_reloads = 0;
        w->crash_backoffs = 0;
    }
    w->last_crash_us = now;
    if (w->crash_reloads >= kMaxCrashReloads) return retry_later(*w);
    ++w->crash_reloads;
    webkit_web_view_reload(view);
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
    if (w.content) webkit_user_content_manager_remove_script(w.content, w.revival_script);
    webkit_user_script_unref(w.revival_script);
    w.revival_script = nullptr;
}

void cancel_page_retry(WindowRecord& w) {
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

Status init_web(App& app) {
    // Nothing a page stores outlives the process: the program keeps its state
    // in memory only, and no network content is ever cached.
    app.web_context = webkit_web_context_new_ephemeral();
    webkit_web_context_set_cache_model(app.web_context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    register_page_scheme(app);

    app.web_settings = webkit_settings_new();
    webkit_settings_set_hardware_acceleration_policy(app.web_settings, kAccelerationPolicy);
    webkit_settings_set_enable_developer_extras(app.web_settings, FALSE);
    webkit_settings_set_enable_back_forward_navigation_gestures(app.web_settings, FALSE);
    webkit_settings_set_enable_page_cache(app.web_settings, FALSE);
    // A hidden page keeps its timers: the main page counts a break down on
    // its own one-second timer while its window may be hidden.
    disable_feature(app.web_settings, "HiddenPageDOMTimerThrottling");

    auto add_script = [&](std::string_view source) {
        const std::string text(source);
        app.user_scripts.push_back(webkit_user_script_new(
            text.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptScope, nullptr));
    };
    for (std::string_view script : app.context.global_page_scripts) add_script(script);
    add_script(drag_region_script());
    return ok_status();
}

void free_web(App& app) {
    for (WebKitUserScript* script : app.user_scripts) webkit_user_script_unref(script);
    app.user_scripts.clear();
    if (app.web_settings) g_object_unref(app.web_settings);
    app.web_settings = nullptr;
    if (app.web_context) g_object_unref(app.web_context);
    app.web_context = nullptr;
}

WebKitWebView* new_web_view(App& app, WindowRecord& w, bool transparent) {
    w.content = webkit_user_content_manager_new();
    for (WebKitUserScript* script : app.user_scripts) {
        webkit_user_content_manager_add_script(w.content, script);
    }
    connect_bridge(w);
    connect_drag_handler(w);

    // Later views share the web process of a view that is still alive.
    WebKitWebView* related = nullptr;
    for (const auto& [id, other] : app.windows) {
        if (other.get() != &w && other->view) {
            related = other->view;
            break;
        }
    }
    GObject* object =
        related ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                     "user-content-manager", w.content, "settings",
                                                     app.web_settings, nullptr))
                : static_cast<GObject*>(g_object_new(
                      WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context, "user-content-manager",
                      w.content, "settings", app.web_settings, nullptr));
    auto* view = WEBKIT_WEB_VIEW(object);
    if (transparent) {
        const GdkRGBA clear{0, 0, 0, 0};
        webkit_web_view_set_background_color(view, &clear);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &w);
    refuse_engine_menu(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
    connect_press_tracking(w, GTK_WIDGET(view));
    return view;
}

}  // namespace shell::gtk
