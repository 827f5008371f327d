#include "shell/gtk/resume.h"

#include "shell/gtk/events.h"

namespace shell::gtk {

namespace {

struct Pending {
    std::weak_ptr<App> app;
    ResumeWatch* watch;
};

void on_prepare_for_sleep(GDBusConnection*, const char*, const char*, const char*, const char*,
                          GVariant* parameters, gpointer data) {
    auto* weak = static_cast<std::weak_ptr<App>*>(data);
    if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(b)"))) return;
    gboolean going_to_sleep = FALSE;
    g_variant_get(parameters, "(b)", &going_to_sleep);
    if (going_to_sleep) return;
    if (auto app = weak->lock()) deliver_event(*app, kResumeEvent, "null", std::nullopt);
}

void on_bus(GObject*, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<Pending*>(data);
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_finish(result, &error);
    if (!bus) {
        // Cancelled (the watch is gone) or no system bus: nothing to watch.
        g_error_free(error);
        delete pending;
        return;
    }
    ResumeWatch* watch = pending->watch;
    watch->bus = bus;
    watch->subscription = g_dbus_connection_signal_subscribe(
        bus, "org.freedesktop.login1", "org.freedesktop.login1.Manager", "PrepareForSleep",
        "/org/freedesktop/login1", nullptr, G_DBUS_SIGNAL_FLAGS_NONE, on_prepare_for_sleep,
        new std::weak_ptr<App>(std::move(pending->app)),
        [](gpointer p) { delete static_cast<std::weak_ptr<App>*>(p); });
    delete pending;
}

}  // namespace

ResumeWatch::~ResumeWatch() {
    if (cancellable) {
        g_cancellable_cancel(cancellable);
        g_object_unref(cancellable);
    }
    if (bus) {
        if (subscription) g_dbus_connection_signal_unsubscribe(bus, subscription);
        g_object_unref(bus);
    }
}

std::unique_ptr<ResumeWatch> watch_resume(App& app) {
    auto watch = std::make_unique<ResumeWatch>();
    watch->cancellable = g_cancellable_new();
    g_bus_get(G_BUS_TYPE_SYSTEM, watch->cancellable, on_bus, new Pending{app.self, watch.get()});
    return watch;
}

}  // namespace shell::gtk
