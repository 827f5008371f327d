/*
 * Sends Notify and GetServerInformation calls to the desktop notification service over D-Bus. A
 * Notifier keeps a reference to the bus and one cancellable that every call passes; the destructor
 * cancels it, so replies still in flight finish with a cancelled error. Each call's callback
 * travels with its answer function in a heap Pending record, which the reply callback takes back
 * and frees, so an answer never touches the Notifier. Without a bus, both methods answer at once.
 */
#include "shell/gtk/notification.h"

#include <memory>
#include <string_view>
#include <utility>

#include "shell/text.h"

namespace shell::gtk {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kNoService = "no notification service on the session bus";

// D-Bus strings must be UTF-8; a bad byte is shown as U+FFFD rather than
// failing the call.
GVariant* text(std::string_view value) { return g_variant_new_string(valid_utf8(value).c_str()); }

// Either error means that no process owns the notification name on the bus; both are reported with
// one text.
bool service_missing(const GError* error) {
    return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
           g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER);
}

std::string error_text(GError* error) {
    if (service_missing(error)) return kNoService;
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
        return "notification cancelled: the shell is shutting down";
    }
    // Removes the remote error prefix from the message, so the text shows the service's own words.
    g_dbus_error_strip_remote_error(error);
    return std::string("notification failed: ") + error->message;
}

// Replies may come after the notifier is gone, so each carries its own answer.
template <class Done>
void call(GDBusConnection* bus, GCancellable* cancellable, const char* method, GVariant* args,
          const char* reply_type, Done done,
          void (*answer)(Done&, GVariant* reply, GError* error)) {
    struct Pending {
        Done done;
        void (*answer)(Done&, GVariant*, GError*);
    };
    g_dbus_connection_call(
        bus, kService, kPath, kService, method, args, G_VARIANT_TYPE(reply_type),
        G_DBUS_CALL_FLAGS_NONE, -1, cancellable,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Taking the data at entry frees the Pending record when this callback returns, after
            // a success and after a failure alike.
            const auto pending = take_data<Pending>(data);
            GErrorPtr error;
            // The call returns a new reference, or null with the error set.
            const auto reply = GVariantPtr::adopt(
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
            pending->answer(pending->done, reply.get(), error.get());
        },
        new_data<Pending>(std::move(done), answer));
}

}  // namespace

Notifier::Notifier(GDBusConnection* bus, std::string app_name) : app_name_(std::move(app_name)) {
    // Without a bus, bus_ and cancellable_ stay empty; both methods check bus_ before they use
    // either.
    if (bus == nullptr) return;
    bus_ = ref_object(bus);
    cancellable_ = adopt_object(g_cancellable_new());
}

Notifier::~Notifier() {
    if (cancellable_) g_cancellable_cancel(cancellable_.get());
}

void Notifier::notify(const Notification& notification, NotifyDone done) {
    if (!bus_) {
        done(Result<std::uint32_t>::error(kNoService));
        return;
    }
    // The @ arguments take the floating values from text(). In order: the app name, 0 as the id to
    // replace (a new notification), an empty icon, the title, the body, no actions, no hints, and
    // -1 for the server's default timeout.
    GVariant* args =
        g_variant_new("(@sus@s@s@as@a{sv}i)", text(app_name_), 0u, "", text(notification.title),
                      text(notification.body), g_variant_new_strv(nullptr, 0),
                      g_variant_new_array(G_VARIANT_TYPE("{sv}"), nullptr, 0), -1);
    call<NotifyDone>(bus_.get(), cancellable_.get(), "Notify", args, "(u)", std::move(done),
                     [](NotifyDone& answer, GVariant* reply, GError* error) {
                         if (reply == nullptr) {
                             answer(Result<std::uint32_t>::error(error_text(error)));
                             return;
                         }
                         // The reply was checked against the type "(u)" when the call was made, so
                         // this read matches it.
                         guint32 id = 0;
                         g_variant_get(reply, "(u)", &id);
                         answer(Result<std::uint32_t>(id));
                     });
}

void Notifier::request_permission(PermissionDone done) {
    if (!bus_) {
        done("denied");
        return;
    }
    // The desktop asks nobody: a service that answers is permission enough.
    call<PermissionDone>(bus_.get(), cancellable_.get(), "GetServerInformation", nullptr, "(ssss)",
                         std::move(done), [](PermissionDone& answer, GVariant* reply, GError*) {
                             // Any error, a missing service or a cancellation included, answers
                             // "denied".
                             answer(reply != nullptr ? "granted" : "denied");
                         });
}

}  // namespace shell::gtk
