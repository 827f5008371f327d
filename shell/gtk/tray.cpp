/*
 * Publishes each tray icon as a StatusNotifierItem object on the session bus and announces it to
 * the status notifier watcher. add converts the image, exports the item at a fresh object path,
 * optionally starts the icon's TrayMenu server, and asks the watcher to register the item's path.
 * That request is held back while no watcher owns the name, or while the menu has not answered its
 * own probe, and is retried from the watcher-appeared and menu-answered callbacks. TrayDispatch
 * answers property reads from the Item's fields and turns Activate and SecondaryActivate calls
 * into click events for the handler stored under the icon's id. The destructor stops the name
 * watch, cancels pending calls and unexports every item before the items are freed.
 */
#include "shell/gtk/tray.h"

#include <atomic>
#include <cstdint>
#include <utility>

#include "shell/gtk/tray_menu.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";

// Every property declared here has a branch in TrayDispatch::property. Declaring one without a
// branch makes reads of it fail with UnknownProperty.
constexpr const char* kItemXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg name="status" type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg name="label" type="s"/><arg name="guide" type="s"/></signal>
  </interface>
</node>)xml";

// Hands the same interface info to every g_dbus_connection_register_object call, so the XML is
// parsed only on the first call.
GDBusInterfaceInfo* item_interface_info() {
    // Parsed once and kept for the life of the process.
    static GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXml, nullptr);
    return g_dbus_node_info_lookup_interface(node, kItemInterface);
}

// Paths stay unique across hosts in one process, so a host built after another
// never meets a path that is still being torn down.
std::atomic<std::uint64_t> next_path_number{0};

// D-Bus strings must be UTF-8; a bad byte is shown as U+FFFD rather than
// failing the whole message.
GVariant* text(std::string_view value) { return g_variant_new_string(valid_utf8(value).c_str()); }

// Builds one (width, height, bytes) entry, or an empty array when there are no bytes. An empty
// array lets the tooltip and icon-less items share this code. The sizes are cast to gint32 because
// the signature asks for signed ints.
GVariant* pixmaps(const std::vector<std::uint8_t>& argb, std::uint32_t width,
                  std::uint32_t height) {
    GVariantBuilder builder;
    g_variant_builder_init(&builder, G_VARIANT_TYPE("a(iiay)"));
    if (!argb.empty()) {
        // The element size of 1 matches G_VARIANT_TYPE_BYTE, and GLib copies the bytes into the
        // variant.
        GVariant* bytes =
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, argb.data(), argb.size(), 1);
        g_variant_builder_add(&builder, "(ii@ay)", static_cast<gint32>(width),
                              static_cast<gint32>(height), bytes);
    }
    return g_variant_builder_end(&builder);
}

}  // namespace

// An Item is one exported icon. icon.index is its position in items_, path stays empty and
// registration stays 0 when there is no bus, and host lets the method handler reach
// icon_handlers_.
struct TrayHost::Item {
    TrayHost* host = nullptr;
    TrayIcon icon;
    std::string tooltip;
    std::string title;
    std::vector<std::uint8_t> argb;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string path;
    std::string menu_path = "/";
    unsigned registration = 0;
    std::unique_ptr<TrayMenu> menu;  // none without a menu
};

// The C callbacks, kept in one place with access to the host.
struct TrayDispatch {
    // Maps each declared property to a fresh floating variant, which GDBus consumes. The icon is
    // sent only as pixels, so the icon-name properties are empty strings. A nullptr result means
    // the name is not one of the declared properties.
    static GVariant* property(const TrayHost::Item& item, std::string_view name) {
        if (name == "Category") return g_variant_new_string("ApplicationStatus");
        if (name == "Id") return text(item.icon.id);
        if (name == "Title" || name == "XAyatanaLabel") return text(item.title);
        if (name == "Status") return g_variant_new_string("Active");
        if (name == "WindowId") return g_variant_new_int32(0);
        if (name == "IconPixmap") return pixmaps(item.argb, item.width, item.height);
        if (name == "ToolTip") {
            // The tooltip text goes in the third field. The icon name, pixmaps and description are
            // left empty.
            return g_variant_new("(s@a(iiay)@ss)", "", pixmaps({}, 0, 0), text(item.tooltip), "");
        }
        if (name == "ItemIsMenu") return g_variant_new_boolean(FALSE);
        if (name == "Menu") return g_variant_new_object_path(item.menu_path.c_str());
        if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" ||
            name == "XAyatanaLabelGuide") {
            return g_variant_new_string("");
        }
        return nullptr;
    }

    static GVariant* get_property(GDBusConnection*, const char*, const char*, const char*,
                                  const char* name, GError** error, gpointer data) {
        // data is the Item pointer passed when the object was registered. It stays valid until the
        // destructor unregisters the object.
        GVariant* value = property(*static_cast<TrayHost::Item*>(data), name);
        if (value == nullptr) {
            g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_PROPERTY, "No such property: %s",
                        name);
        }
        return value;
    }

    static void method_call(GDBusConnection*, const char*, const char*, const char*,
                            const char* method, GVariant*, GDBusMethodInvocation* invocation,
                            gpointer data) {
        auto& item = *static_cast<TrayHost::Item*>(data);
        // Answer first: a handler may end the process.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        const std::string_view name = method;
        TrayIconEvent event;
        if (name == "Activate") {
            event.button = TrayIconEvent::Button::left;
        } else if (name == "SecondaryActivate") {
            event.button = TrayIconEvent::Button::middle;
        } else {
            return;  // ContextMenu: the host shows the menu itself; Scroll: unused
        }
        event.kind = TrayIconEvent::Kind::click;
        event.state = TrayIconEvent::ButtonState::released;
        // Handlers are keyed by id rather than by item, so icons sharing an id all call the
        // handler stored last for it.
        const auto found = item.host->icon_handlers_.find(item.icon.id);
        if (found == item.host->icon_handlers_.end()) return;
        // A copy: the handler may add icons and so replace the stored one.
        TrayIconHandler handler = found->second;
        const TrayIcon icon = item.icon;
        handler(icon, event);
    }
};

namespace {

// No set_property entry is needed because every declared property is read-only.
const GDBusInterfaceVTable kItemVTable = {
    TrayDispatch::method_call, TrayDispatch::get_property, nullptr, {nullptr}};

// Completion of a RegisterStatusNotifierItem call. A cancelled call means the host is being
// destroyed, so only other failures are logged.
void registered(GObject* source, GAsyncResult* result, gpointer) {
    GErrorPtr error;
    const auto reply = GVariantPtr::adopt(
        g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
    if (reply) return;
    if (!g_error_matches(error.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        g_message("tray: the status notifier watcher refused an item: %s", error->message);
    }
}

}  // namespace

// Reorders each pixel from R,G,B,A to A,R,G,B. For example, bytes 10,20,30,255 become
// 255,10,20,30.
Result<std::vector<std::uint8_t>> argb32_from_rgba(const Image& image) {
    // Both sides are 32-bit, so width × height fits; × 4 may not.
    const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
    const std::uint64_t need = pixels * 4;
    // A 2x3 image needs exactly 24 bytes, and any other length is rejected. The first test rejects
    // sizes whose byte count would wrap around 64 bits.
    if (pixels > UINT64_MAX / 4 || image.rgba.size() != need) {
        return Result<std::vector<std::uint8_t>>::error(
            "tray icon image of " + std::to_string(image.width) + "x" +
            std::to_string(image.height) + " has " + std::to_string(image.rgba.size()) +
            " bytes, not 4 per pixel");
    }
    std::vector<std::uint8_t> out(image.rgba.size());
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        out[i] = image.rgba[i + 3];
        out[i + 1] = image.rgba[i];
        out[i + 2] = image.rgba[i + 1];
        out[i + 3] = image.rgba[i + 2];
    }
    return out;
}

// With a null bus, bus_, cancellable_ and watch_id_ stay empty. add and the destructor check
// these, so items are then only kept locally.
TrayHost::TrayHost(GDBusConnection* bus) {
    if (bus == nullptr) return;
    bus_ = ref_object(bus);
    cancellable_ = adopt_object(g_cancellable_new());
    // Appeared runs on every new owner, so a restarted watcher gets every item again.
    watch_id_ =
        g_bus_watch_name_on_connection(bus_.get(), kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
                                       on_watcher_appeared, on_watcher_vanished, this, nullptr);
}

// The order matters. Unwatching stops appeared callbacks into this host. Cancelling makes pending
// registration and menu probe replies return early without touching freed memory. Unregistering
// stops method and property calls that carry item pointers. bus_ is released only after this body
// ends.
TrayHost::~TrayHost() {
    if (watch_id_ != 0) g_bus_unwatch_name(watch_id_);
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
    for (auto& item : items_) {
        if (item->registration != 0) {
            g_dbus_connection_unregister_object(bus_.get(), item->registration);
        }
        item->menu.reset();  // while the bus is still held
    }
}

Result<TrayIcon> TrayHost::add(TrayIconSettings settings, ShellHandle app) {
    auto argb = VL_TRY(argb32_from_rgba(settings.icon));

    auto item = std::make_unique<Item>();
    item->host = this;
    // The index is the slot the item will take in items_, which find checks together with the id.
    item->icon = TrayIcon{settings.id, items_.size()};
    item->tooltip = std::move(settings.tooltip);
    item->title = settings.title.value_or("");
    item->argb = std::move(argb);
    item->width = settings.icon.width;
    item->height = settings.icon.height;
    if (settings.menu) {
        item->menu = std::make_unique<TrayMenu>(*settings.menu, std::move(settings.on_menu), app);
    }

    if (bus_) {
        // One number serves both the item path and its menu path. For example, 3 gives
        // /org/verdalune/StatusNotifierItem/3 and /org/verdalune/Menu/3.
        const std::uint64_t number = next_path_number.fetch_add(1);
        item->path = "/org/verdalune/StatusNotifierItem/" + std::to_string(number);
        GErrorPtr error;
        // Unregistered by the host's destructor, before the item goes.
        item->registration =
            g_dbus_connection_register_object(bus_.get(), item->path.c_str(), item_interface_info(),
                                              &kItemVTable, item.get(), nullptr, error.out());
        // On failure the item is dropped before it reaches items_ or icon_handlers_, so later
        // items still get indexes that match their positions.
        if (item->registration == 0) {
            return Result<TrayIcon>::error(std::string("cannot export the tray icon: ") +
                                           error->message);
        }
        if (item->menu != nullptr) {
            item->menu_path = "/org/verdalune/Menu/" + std::to_string(number);
            // Registered with the watcher once the menu answers.
            Item& answered = *item;
            item->menu->serve(bus_.get(), item->menu_path, cancellable_.get(),
                              [this, &answered] { register_with_watcher(answered); });
        }
    }

    // insert_or_assign lets a later icon with the same id replace the earlier handler.
    if (settings.on_icon_event) {
        icon_handlers_.insert_or_assign(settings.id, std::move(settings.on_icon_event));
    }
    const TrayIcon icon = item->icon;
    items_.push_back(std::move(item));
    // This may do nothing yet if no watcher is present or the menu is still being probed. The
    // watcher-appeared callback and the menu's answered callback repeat it.
    register_with_watcher(*items_.back());
    return icon;
}

std::optional<TrayIcon> TrayHost::by_id(std::string_view id) const {
    for (const auto& item : items_) {
        if (item->icon.id == id) return item->icon;
    }
    return std::nullopt;
}

// Returns nullptr for an index past the end or for an id that differs at that index, as with a
// TrayIcon from another host.
TrayHost::Item* TrayHost::find(const TrayIcon& icon) const {
    if (icon.index >= items_.size()) return nullptr;
    Item* item = items_[icon.index].get();
    return item->icon.id == icon.id ? item : nullptr;
}

// An unchanged title sends nothing. Otherwise it emits NewTitle, after which hosts read Title
// again, and XAyatanaNewLabel, which carries the label with an empty guide.
Status TrayHost::set_title(const TrayIcon& icon, std::string_view title) {
    Item* item = find(icon);
    if (item == nullptr) return Status::error("tray icon " + json_quote(icon.id) + " not found");
    if (item->title == title) return ok_status();
    item->title = std::string(title);
    if (item->registration != 0) {
        g_dbus_connection_emit_signal(bus_.get(), nullptr, item->path.c_str(), kItemInterface,
                                      "NewTitle", nullptr, nullptr);
        g_dbus_connection_emit_signal(bus_.get(), nullptr, item->path.c_str(), kItemInterface,
                                      "XAyatanaNewLabel",
                                      g_variant_new("(@ss)", text(item->title), ""), nullptr);
    }
    return ok_status();
}

std::string TrayHost::object_path(const TrayIcon& icon) const {
    const Item* item = find(icon);
    return item != nullptr ? item->path : std::string();
}

std::string TrayHost::menu_path(const TrayIcon& icon) const {
    const Item* item = find(icon);
    return item != nullptr ? item->menu_path : std::string("/");
}

// Skipped without a watcher, for an item that was never exported, or while its menu still awaits
// its probe answer. NO_AUTO_START keeps the call from starting a watcher.
void TrayHost::register_with_watcher(const Item& item) {
    if (!watcher_present_ || item.registration == 0) return;
    if (item.menu != nullptr && item.menu->waiting()) return;
    g_dbus_connection_call(bus_.get(), kWatcherName, kWatcherPath, kWatcherName,
                           "RegisterStatusNotifierItem", g_variant_new("(s)", item.path.c_str()),
                           nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, -1, cancellable_.get(),
                           registered, nullptr);
}

void TrayHost::on_watcher_appeared(GDBusConnection*, const char*, const char*, gpointer data) {
    auto* host = static_cast<TrayHost*>(data);
    host->watcher_present_ = true;
    for (const auto& item : host->items_) host->register_with_watcher(*item);
}

// Items stay exported. When a watcher appears again, on_watcher_appeared registers them all anew.
void TrayHost::on_watcher_vanished(GDBusConnection*, const char*, gpointer data) {
    static_cast<TrayHost*>(data)->watcher_present_ = false;
}

}  // namespace shell::gtk
