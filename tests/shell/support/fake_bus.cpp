/*
 * Test-side D-Bus peers that answer and call over the session bus while the test thread's default
 * main context runs. wait_until spins that context until a condition holds or a timer fires. call
 * and get_property issue asynchronous calls and wait on it, so the callee may be served by this
 * same thread. FakeService owns a connection of its own, exports one interface parsed from
 * introspection XML under a well-known name, and turns each method call into its handler's return
 * value. FakeWatcher and FakeNotifications are such services, recording what callers sent, and
 * SignalLog appends the member of each signal from one object path as it is dispatched.
 */
#include "tests/shell/support/fake_bus.h"

#include <stdexcept>
#include <utility>

namespace verdalune::testkit {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    bool expired = false;
    // The timer's callback only sets `expired`. With may_block TRUE, each iteration sleeps until
    // some source fires, and this timer guarantees one at the deadline.
    GSource* timer = g_timeout_source_new(static_cast<guint>(timeout.count()));
    g_source_set_callback(
        timer,
        [](gpointer data) -> gboolean {
            *static_cast<bool*>(data) = true;
            return G_SOURCE_REMOVE;
        },
        &expired, nullptr);
    g_source_attach(timer, nullptr);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // Destroyed before return because the callback points at the local `expired`. The unref drops
    // the reference g_timeout_source_new gave.
    g_source_destroy(timer);
    g_source_unref(timer);
    // Checked once more, so a condition that became true in the last iteration counts even if the
    // timer fired as well.
    return done();
}

Connection new_peer() {
    GError* error = nullptr;
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (address == nullptr) throw std::runtime_error(error->message);
    // These flags make a private connection that authenticates and says Hello to the daemon, so it
    // gets a unique name of its own instead of sharing the process's bus connection.
    GDBusConnection* c = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    g_free(address);
    if (c == nullptr) throw std::runtime_error(error->message);
    return Connection(c);
}

GDBusConnection* session_bus() {
    // Initialized on first use only. A failed connect leaves it null for every later caller, since
    // the error is discarded.
    static GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

namespace {
struct PendingCall {
    bool finished = false;
    GVariant* reply = nullptr;
    std::string error;
};
}  // namespace

Variant call(GDBusConnection* peer, const std::string& dest, const std::string& path,
             const std::string& iface, const std::string& method, GVariant* args,
             std::string* error) {
    // Shared so a call still in flight after a timeout never writes freed memory.
    auto* pending = new PendingCall;
    // Two owners of one PendingCall: `keep` for this function and `owner`, which the callback
    // deletes. Whichever goes last frees it, so a reply arriving after the wait gave up still
    // writes into owned memory.
    auto* keep = new std::shared_ptr<PendingCall>(pending);
    auto* owner = new std::shared_ptr<PendingCall>(*keep);
    g_dbus_connection_call(
        peer, dest.c_str(), path.c_str(), iface.c_str(), method.c_str(), args, nullptr,
        G_DBUS_CALL_FLAGS_NO_AUTO_START, 3000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* state = static_cast<std::shared_ptr<PendingCall>*>(data);
            GError* e = nullptr;
            (*state)->reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e);
            if (e != nullptr) {
                (*state)->error = e->message;
                g_error_free(e);
            }
            (*state)->finished = true;
            delete state;
        },
        owner);
    wait_until([&] { return pending->finished; });
    // The reply is taken out of the PendingCall so that the Variant alone owns it. An unfinished
    // call gives null.
    Variant reply((*keep)->finished ? std::exchange(pending->reply, nullptr) : nullptr);
    if (error != nullptr) *error = pending->finished ? pending->error : "call timed out";
    delete keep;
    return reply;
}

Variant get_property(GDBusConnection* peer, const std::string& dest, const std::string& path,
                     const std::string& iface, const std::string& name) {
    Variant reply = call(peer, dest, path, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", iface.c_str(), name.c_str()));
    if (!reply) return nullptr;
    GVariant* inner = nullptr;
    // "(v)" yields a new reference to the inner value, owned by the returned Variant.
    g_variant_get(reply.get(), "(v)", &inner);
    return Variant(inner);
}

SignalLog::SignalLog(GDBusConnection* peer, const std::string& path) : peer_(peer) {
    // Null sender, interface and member match every signal emitted on `path`. `this` is the user
    // data, which is why a SignalLog cannot be copied. Signals are recorded only while the
    // subscribing thread's main context runs.
    id_ = g_dbus_connection_signal_subscribe(
        peer, nullptr, nullptr, nullptr, path.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const char*, const char*, const char*, const char* member, GVariant*,
           gpointer data) { static_cast<SignalLog*>(data)->members.emplace_back(member); },
        this, nullptr);
}

SignalLog::~SignalLog() { g_dbus_connection_signal_unsubscribe(peer_, id_); }

FakeService::FakeService(const std::string& name, const std::string& path, const std::string& xml,
                         Handler handler)
    : name_(name), handler_(std::move(handler)), connection_(new_peer()) {
    node_ = g_dbus_node_info_new_for_xml(xml.c_str(), nullptr);
    static const GDBusInterfaceVTable kVtable = {method_call, nullptr, nullptr, {nullptr}};
    // Only the first interface in the XML is exported, and it has a method handler only: there is
    // no get or set property handler.
    registration_ = g_dbus_connection_register_object(
        connection_.get(), path.c_str(), node_->interfaces[0], &kVtable, this, nullptr, nullptr);
    // The daemon answers this itself, so a blocking call is safe here.
    GVariant* owned = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "RequestName", g_variant_new("(su)", name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
        G_DBUS_CALL_FLAGS_NONE, 3000, nullptr, nullptr);
    guint32 answer = 0;
    if (owned != nullptr) {
        g_variant_get(owned, "(u)", &answer);
        g_variant_unref(owned);
    }
    if (answer != 1) throw std::runtime_error("could not own " + name);
}

FakeService::~FakeService() {
    // The name is released first, then the object is unregistered and the connection closed. The
    // node info is freed last because the registration referred to its interface.
    GVariant* released = g_dbus_connection_call_sync(
        connection_.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "ReleaseName", g_variant_new("(s)", name_.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, 3000,
        nullptr, nullptr);
    if (released != nullptr) g_variant_unref(released);
    g_dbus_connection_unregister_object(connection_.get(), registration_);
    g_dbus_connection_close_sync(connection_.get(), nullptr, nullptr);
    g_dbus_node_info_unref(node_);
}

void FakeService::method_call(GDBusConnection*, const char* sender, const char*, const char*,
                              const char* method, GVariant* args, GDBusMethodInvocation* invocation,
                              gpointer data) {
    auto* self = static_cast<FakeService*>(data);
    // A null return from the handler sends an empty reply, as the watcher's methods do.
    g_dbus_method_invocation_return_value(invocation, self->handler_(sender, method, args));
}

namespace {

constexpr const char* kWatcherXml = R"xml(
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
  </interface>
</node>)xml";

constexpr const char* kNotificationsXml = R"xml(
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  </interface>
</node>)xml";

}  // namespace

FakeWatcher::FakeWatcher()
    : service_("org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher", kWatcherXml,
               [this](const std::string& sender, const std::string& method,
                      GVariant* args) -> GVariant* {
                   // The sender's unique name is kept too, so tests can tell this process's items
                   // from other programs'.
                   if (method == "RegisterStatusNotifierItem") {
                       const char* service = nullptr;
                       g_variant_get(args, "(&s)", &service);
                       registrations.push_back({sender, service});
                   }
                   return nullptr;
               }) {}

// `sent` and next_id_ are declared before service_, so both exist before the service is made and
// can take a call.
FakeNotifications::FakeNotifications(std::uint32_t first_id)
    : next_id_(first_id),
      service_("org.freedesktop.Notifications", "/org/freedesktop/Notifications", kNotificationsXml,
               [this](const std::string&, const std::string& method, GVariant* args) -> GVariant* {
                   if (method == "Notify") {
                       const char *app = nullptr, *summary = nullptr, *body = nullptr;
                       // "&s" borrows strings from `args`, and they are copied into Sent before
                       // return. The null pointers skip the id, actions, hints and timeout.
                       g_variant_get(args, "(&su&s&s&s@as@a{sv}i)", &app, nullptr, nullptr,
                                     &summary, &body, nullptr, nullptr, nullptr);
                       sent.push_back({app, summary, body});
                       // Post-increment: with the default first_id, the first Notify answers 41
                       // and the second 42.
                       return g_variant_new("(u)", next_id_++);
                   }
                   if (method == "GetServerInformation") {
                       return g_variant_new("(ssss)", "fake", "test", "1", "1.2");
                   }
                   // Every other method, here GetCapabilities, answers an empty capability list.
                   return g_variant_new("(@as)", g_variant_new_strv(nullptr, 0));
               }) {}

}  // namespace verdalune::testkit
