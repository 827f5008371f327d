#include "shell/gtk/webview.h"

#include <optional>
#include <string>

#include "shell/gtk/bridge.h"
#include "shell/gtk/drag.h"
#include "shell/gtk/page_address.h"
#include "shell/gtk/page_background.h"
#include "shell/gtk/revival.h"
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

constexpr const char* kPageScriptScope[] = {"verdalune://*/*", nullptr};

bool is_blank(std::string_view uri) { return uri == "about:blank" || uri == "about:srcdoc"; }

// Schemes a page may hand to the user's default handler.
bool is_external_link(std::string_view uri) {
    static constexpr std::string_view kSchemes[] = {"http", "https", "mailto"};
    return opens_outside(uri, kSchemes);
}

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
    if (event == WEBKIT_LOAD_FINISHED) learn_page_background(*w);
    if (event != WEBKIT_LOAD_COMMITTED) return;
    // A new document has none of the old one's callbacks.
    w->subscriptions.clear();
    // Kept here: the view forgets its address with its web process.
    const char* uri = webkit_web_view_get_uri(view);
    page_committed(*w, uri ? uri : "");
}

// Only asks the engine for the view: what the engine leaves behind of a view
// is named by this function alone (tests/shell/lsan.supp).
[[gnu::noinline]] WebKitWebView* ask_engine_for_view(App& app, WebKitUserContentManager* content,
                                                     WebKitWebView* related) {
    GObject* view =
        related
            ? static_cast<GObject*>(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                 "user-content-manager", content, "settings",
                                                 app.web_settings.get(), nullptr))
            : static_cast<GObject*>(g_object_new(
                  WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context.get(),
                  "user-content-manager", content, "settings", app.web_settings.get(), nullptr));
    return WEBKIT_WEB_VIEW(view);
}

}  // namespace

WebKitWebView* make_view(App& app, WindowRecord& w, WebKitWebView* related) {
    WebKitWebView* view = ask_engine_for_view(app, w.content.get(), related);
    paint_view_background(w, view);
    // Handlers that get the record: disconnected when the view is replaced
    // or when the record goes.
    g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), &w);
    g_signal_connect(view, "create", G_CALLBACK(on_create), &w);
    refuse_engine_menu(view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &w);
    watch_web_process(w, view);
    connect_person(w, GTK_WIDGET(view));
    connect_press_tracking(w, GTK_WIDGET(view));
    return view;
}

WebKitUserScript* new_page_script(const char* source, const char* world) {
    if (world) {
        return webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world,
                                                kPageScriptScope, nullptr);
    }
    return webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                  WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kPageScriptScope,
                                  nullptr);
}

void refuse_engine_menu(WebKitWebView* view) {
    g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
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
        app.user_scripts.push_back(
            UserScriptPtr::adopt(new_page_script(std::string(source).c_str())));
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
    const std::string label_script =
        "Object.defineProperty(window, '__VL_WINDOW__', { value: " + json_quote(w.label) +
        ", enumerable: false });";
    const auto label = UserScriptPtr::adopt(new_page_script(label_script.c_str()));
    webkit_user_content_manager_add_script(w.content.get(), label.get());
    connect_bridge(w);
    connect_drag_handler(w);
    watch_page_start(w);
    // Later views share the web process of a view whose page is alive.
    return make_view(app, w, living_view(app, &w));
}

}  // namespace shell::gtk
