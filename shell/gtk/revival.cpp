#include "shell/gtk/revival.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "shell/gtk/page_address.h"
#include "shell/gtk/waiting_notice.h"
#include "shell/gtk/webview.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

// A few crashes in quick succession stop the quick reloads; the pages are
// then tried again after a wait that grows to the last one here, which
// repeats. A crash after a quiet spell (counted from the last crash or retry)
// starts afresh, so crashes days apart are each reloaded at once.
constexpr int kMaxCrashReloads = 3;
constexpr gint64 kCrashSpellUs = 60 * G_USEC_PER_SEC;
constexpr std::array<std::chrono::milliseconds, 4> kCrashRetryDelays = {
    std::chrono::seconds(5), std::chrono::seconds(30), std::chrono::minutes(2),
    std::chrono::minutes(10)};

// A page loaded again after its web process died learns so at document start,
// before its own scripts run: what it held in memory is gone, and events sent
// meanwhile never reached it.
constexpr const char* kRevivalScript =
    "Object.defineProperty(window, '__VL_REVIVED__', { value: true, enumerable: false });";

// Posted, from the shell's world, when the page's own start-up has run:
// module scripts run before DOMContentLoaded. Not at the end of the load,
// which waits for every request (a font request on a network that never
// answers holds it for good).
constexpr const char* kStartedScript =
    "document.addEventListener('DOMContentLoaded', () => "
    "window.webkit.messageHandlers.vl_started.postMessage(''), { once: true });";
constexpr const char* kStartedHandler = "vl_started";

// The next load of the window's page is a revival.
void mark_revival(WindowRecord& w) {
    if (w.crash.revival_mark || !w.content) return;
    w.crash.revival_mark = UserScriptPtr::adopt(new_page_script(kRevivalScript));
    webkit_user_content_manager_add_script(w.content.get(), w.crash.revival_mark.get());
}

void drop_revival_mark(WindowRecord& w) {
    if (!w.crash.revival_mark) return;
    if (w.content) {
        webkit_user_content_manager_remove_script(w.content.get(), w.crash.revival_mark.get());
    }
    w.crash.revival_mark.reset();
}

// The page has read its revival mark at its start, so later loads are
// ordinary.
void on_page_started(WebKitUserContentManager*, JSCValue*, gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    w.crash.started = true;
    drop_revival_mark(w);
}

bool any_page_gone(const App& app) {
    return std::ranges::any_of(app.windows,
                               [](const auto& entry) { return entry.second->crash.gone; });
}

void cancel_retry(App& app) {
    CrashSpell& spell = app.crashes;
    if (spell.bring_back) g_source_remove(std::exchange(spell.bring_back, 0));
    if (spell.retry) app.seams.cancel_timer(std::exchange(spell.retry, 0));
}

// A new view for the window, joined to the web process of a living one, with
// the old view's page, size request and focus. The old view is dropped: the
// engine gives a view that lost its process a process of its own when it
// reloads, so windows that shared one before a crash would each keep one
// after it.
void rejoin(WindowRecord& w, WebKitWebView* living) {
    GtkWidget* old = GTK_WIDGET(w.view);
    int width = -1;
    int height = -1;
    gtk_widget_get_size_request(old, &width, &height);
    const bool focused = gtk_window_get_focus(GTK_WINDOW(w.window)) == old;
    // The old view's handlers go with it.
    g_signal_handlers_disconnect_by_data(old, &w);
    gtk_widget_destroy(old);
    w.press = PressState{};
    w.view = make_view(*w.app, w, living);
    GtkWidget* view = GTK_WIDGET(w.view);
    gtk_widget_set_size_request(view, width, height);
    gtk_container_add(GTK_CONTAINER(w.overlay), view);
    gtk_widget_show(view);
    if (focused) gtk_widget_grab_focus(view);
    webkit_web_view_load_uri(w.view, w.crash.uri.c_str());
}

// Every lost page loads again, in the windows' order. The first loads in its
// own view, unless a page opened meanwhile is alive, whose process it joins;
// the later windows join the process of a page brought back before them. A
// page that never committed loads its window's address: a view without a
// document has nothing to reload.
void bring_back(App& app) {
    for (auto& [id, w] : app.windows) {
        if (!w->crash.gone) continue;
        w->crash.gone = false;
        hide_waiting_notice(*w);
        WebKitWebView* living = living_view(app, w.get());
        if (living && is_app_page_uri(w->crash.uri)) {
            rejoin(*w, living);
        } else {
            webkit_web_view_load_uri(w->view, w->crash.uri.c_str());
        }
    }
}

// From the loop, not from inside a signal of a view: views may be replaced.
// The engine tells every view of a process of its end in one go, so by then
// every window the crash took has heard of it and none is taken for living.
void bring_back_soon(App& app) {
    CrashSpell& spell = app.crashes;
    if (spell.retry) app.seams.cancel_timer(std::exchange(spell.retry, 0));
    if (spell.bring_back) return;
    spell.bring_back = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE,
        [](gpointer data) {
            if (auto still = static_cast<std::weak_ptr<App>*>(data)->lock()) {
                still->crashes.bring_back = 0;
                bring_back(*still);
            }
            return G_SOURCE_REMOVE;
        },
        new_data<std::weak_ptr<App>>(app.self), free_data<std::weak_ptr<App>>);
}

// A retry after the quick reloads were spent: a crash soon after it belongs
// to the same spell and waits again, longer.
void retry_now(App& app) {
    app.crashes.last_us = app.seams.monotonic_us();
    bring_back_soon(app);
}

void wait_for_retry(App& app) {
    CrashSpell& spell = app.crashes;
    const std::size_t step =
        std::min(static_cast<std::size_t>(spell.waits), kCrashRetryDelays.size() - 1);
    if (step + 1 < kCrashRetryDelays.size()) ++spell.waits;
    std::weak_ptr<App> weak = app.self;
    spell.retry = app.seams.start_timer(kCrashRetryDelays[step], [weak] {
        auto still = weak.lock();
        if (!still) return;
        still->crashes.retry = 0;
        retry_now(*still);
    });
}

void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                               gpointer data) {
    auto& w = *static_cast<WindowRecord*>(data);
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    App& app = *w.app;
    CrashSpell& spell = app.crashes;
    // However the page comes back (now, after a wait, or when shown), its
    // next load is a revival, unless no page of the window had started: then
    // nothing ran that a revival would find, and it is a first load again.
    w.crash.gone = true;
    if (w.crash.started) mark_revival(w);
    // The first window to hear of a crash decides for every page it took.
    if (spell.retry) return show_waiting_notice(w);
    if (spell.bring_back) return;
    const std::int64_t now = app.seams.monotonic_us();
    if (now - spell.last_us > kCrashSpellUs) {
        spell.quick_reloads = 0;
        spell.waits = 0;
    }
    spell.last_us = now;
    if (spell.quick_reloads < kMaxCrashReloads) {
        ++spell.quick_reloads;
        return bring_back_soon(app);
    }
    wait_for_retry(app);
    // The other windows the crash took hear of it later, and show the same.
    show_waiting_notice(w);
}

gboolean on_person(GtkWidget*, GdkEvent*, gpointer data) {
    revive_page(*static_cast<WindowRecord*>(data));
    return FALSE;
}

}  // namespace

void watch_web_process(WindowRecord& w, WebKitWebView* view) {
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), &w);
}

void watch_page_start(WindowRecord& w) {
    const auto script = UserScriptPtr::adopt(new_page_script(kStartedScript, kShellWorld));
    webkit_user_content_manager_add_script(w.content.get(), script.get());
    webkit_user_content_manager_register_script_message_handler_in_world(
        w.content.get(), kStartedHandler, kShellWorld);
    // Disconnected, and the handler unregistered, when the record goes.
    g_signal_connect(w.content.get(), "script-message-received::vl_started",
                     G_CALLBACK(on_page_started), &w);
}

void connect_person(WindowRecord& w, GtkWidget* widget) {
    // Disconnected with the widget's other handlers that get the record.
    g_signal_connect(widget, "button-press-event", G_CALLBACK(on_person), &w);
    if (widget == w.window) g_signal_connect(widget, "key-press-event", G_CALLBACK(on_person), &w);
}

void revive_page(WindowRecord& w) {
    // The waits only keep a crashing page from spinning on its own.
    if (w.crash.gone && w.app->crashes.retry) retry_now(*w.app);
}

void page_committed(WindowRecord& w, std::string_view uri) {
    w.crash.uri = uri;
    w.crash.gone = false;
    hide_waiting_notice(w);
    // A retry would only load again what is back.
    if (!any_page_gone(*w.app)) cancel_retry(*w.app);
}

void forget_page(WindowRecord& w) {
    drop_revival_mark(w);
    hide_waiting_notice(w);
    w.crash.gone = false;
    if (!any_page_gone(*w.app)) cancel_retry(*w.app);
}

WebKitWebView* living_view(App& app, const WindowRecord* except) {
    for (const auto& [id, other] : app.windows) {
        if (other.get() != except && other->view && !other->crash.gone) return other->view;
    }
    return nullptr;
}

}  // namespace shell::gtk
