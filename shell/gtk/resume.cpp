/*
 * Watches logind's PrepareForSleep signal on the system bus and sends the resume event to the
 * pages when the signal reports waking. watch_resume starts an asynchronous connection tied to the
 * watch's cancellable. on_bus then subscribes and stores the connection and subscription id in the
 * watch, and the destructor cancels a pending connect or unsubscribes. The App is reached only
 * through weak pointers, so signals arriving after it has gone are dropped.
 */
#include "shell/gtk/resume.h"

#include "shell/gtk/events.h"

namespace shell::gtk {

namespace {

// The watch is held raw. on_bus uses it only when a connection arrived, and the watch's destructor
// cancels the connect first.
struct Pending {
    std::weak_ptr<App> app;
    ResumeWatch* watch;
};

void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    auto* weak = static_cast<std::weak_ptr<App>*>(data);
    // Any other parameter shape is ignored. True means the machine is going to sleep, so only
    // false delivers the event.
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = FALSE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (going_to_sleep) return;
    if (auto app = weak->lock()) deliver_event(*app, kResumeEvent, "null", std::nullopt);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    const auto pending = take_data<Pending>(data);
    GErrorPtr error;
    auto bus = adopt_object(g_bus_get_finish(result, error.out()));
    // Cancelled (the watch is gone) or no system bus: nothing to watch.
    if (!bus) return;
    ResumeWatch* watch = pending->watch;
    using WeakApp = std::weak_ptr<App>;
    // The subscription owns its own weak pointer, moved out of pending and freed by free_data when
    // the subscription is dropped.
    watch->subscription = g_dbus_connection_signal_subscribe(
        bus.get(), "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep,
        new_data<WeakApp>(std::move(pending->app)), free_data<WeakApp>);
    watch->bus = std::move(bus);
}

}  // namespace

ResumeWatch::~ResumeWatch() {
    if (cancellable) g_cancellable_cancel(cancellable.get());
    // Unsubscribes only when on_bus got as far as storing both the connection and the id.
    if (bus && subscription) g_dbus_connection_signal_unsubscribe(bus.get(), subscription);
}

std::unique_ptr<ResumeWatch> watch_resume(App& app) {
    auto watch = std::make_unique<ResumeWatch>();
    watch->cancellable = adopt_object(g_cancellable_new());
    g_bus_get(G_BUS_TYPE_SYSTEM, watch->cancellable.get(), on_bus,
              new_data<Pending>(app.self, watch.get()));
    return watch;
}

}  // namespace shell::gtk
