/*
 * Builds a dbusmenu tree from a Menu and serves it on the bus at a given path. It delivers item
 * activations to the menu handler together with the shell handle. serve exports the tree and then
 * probes it with GetLayout calls to itself, retrying until it answers or about a second passes. It
 * then clears waiting and runs the answered callback, which the tray host uses to register its
 * item.
 */
#include "shell/gtk/tray_menu.h"

#include <utility>

#include "shell/text.h"

namespace shell::gtk {

// Each entry gets a heap Slot whose address is the signal data. Separators get no activation
// handler.
TrayMenu::TrayMenu(const Menu& menu, MenuHandler on_menu, ShellHandle app)
    : on_menu_(std::move(on_menu)), app_(app) {
    root_ = adopt_object(dbusmenu_menuitem_new());
    for (const MenuEntry& entry : menu.entries) {
        auto slot = std::make_unique<Slot>();
        slot->menu = this;
        slot->id = entry.id;
        slot->menuitem = adopt_object(dbusmenu_menuitem_new());
        if (entry.kind == MenuEntry::Kind::separator) {
            dbusmenu_menuitem_property_set(slot->menuitem.get(), DBUSMENU_MENUITEM_PROP_TYPE,
                                           "separator");
        } else {
            dbusmenu_menuitem_property_set(slot->menuitem.get(), DBUSMENU_MENUITEM_PROP_LABEL,
                                           valid_utf8(entry.text).c_str());
            dbusmenu_menuitem_property_set_bool(
                slot->menuitem.get(), DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled ? TRUE : FALSE);
            g_signal_connect(slot->menuitem.get(), DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                             G_CALLBACK(on_activated), slot.get());
        }
        dbusmenu_menuitem_child_append(root_.get(), slot->menuitem.get());
        slots_.push_back(std::move(slot));
    }
}

// A pending retry timer holds this raw pointer, so it is removed first.
TrayMenu::~TrayMenu() {
    if (retry_ != 0) g_source_remove(retry_);
    // The items may outlive their slots (the server and root hold them too).
    for (auto& slot : slots_) {
        g_signal_handlers_disconnect_by_data(slot->menuitem.get(), slot.get());
    }
}

void TrayMenu::serve(GDBusConnection* bus, std::string path, GCancellable* cancellable,
                     std::function<void()> answered) {
    bus_ = bus;
    path_ = std::move(path);
    cancellable_ = cancellable;
    answered_ = std::move(answered);
    server_ = adopt_object(dbusmenu_server_new(path_.c_str()));
    dbusmenu_server_set_root(server_.get(), root_.get());
    // waiting_ is set before the probe so the host's first registration attempt holds off.
    waiting_ = true;
    probe();
}

void TrayMenu::probe() {
    const char* self = g_dbus_connection_get_unique_name(bus_);
    // Without a unique name the menu cannot call itself, so it stops waiting. In that case
    // answered_ is not called.
    if (self == nullptr) {
        waiting_ = false;
        return;
    }
    g_dbus_connection_call(bus_, self, path_.c_str(), "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(ii@as)", 0, 0, g_variant_new_strv(nullptr, 0)), nullptr,
                           G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_, on_probed, this);
}

void TrayMenu::on_probed(GObject* source, GAsyncResult* result, gpointer data) {
    GErrorPtr error;
    const auto reply = GVariantPtr::adopt(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    // Cancellation comes from the host's destructor, so data may already be freed and is not read.
    if (g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return;  // the host, and so the menu, is gone
    }
    auto& menu = *static_cast<TrayMenu*>(data);
    // Bounded (about a second): a menu that never answers still gets its item registered.
    constexpr unsigned kMaxProbes = 100;
    constexpr unsigned kRetryMs = 10;
    // Up to 100 probes 10 ms apart, about a second. After that the item is registered even if the
    // menu never answered.
    if (!reply && ++menu.probes_ < kMaxProbes) {
        menu.retry_ = g_timeout_add(
            kRetryMs,
            [](gpointer retried) -> gboolean {
                auto& again = *static_cast<TrayMenu*>(retried);
                // The timer is cleared before probing again, because returning G_SOURCE_REMOVE
                // ends this source and the destructor must not remove it twice.
                again.retry_ = 0;
                again.probe();
                return G_SOURCE_REMOVE;
            },
            &menu);
        return;
    }
    menu.waiting_ = false;
    menu.answered_();
}

void TrayMenu::on_activated(DbusmenuMenuitem*, guint, gpointer data) {
    const auto& slot = *static_cast<Slot*>(data);
    if (!slot.menu->on_menu_) return;
    // The handler runs from a local copy, so it keeps working even if on_menu_ changes while it
    // runs.
    MenuHandler handler = slot.menu->on_menu_;
    const MenuEvent event{slot.id};
    handler(slot.menu->app_, event);
}

}  // namespace shell::gtk
