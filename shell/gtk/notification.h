// Desktop notifications through org.freedesktop.Notifications on the session
// bus. Main thread only; answers arrive on the main loop, or at once when
// there is no bus. Every call is answered exactly once, also when the
// notifier is destroyed first (then with an error).
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>

#include "shell/gtk/gptr.h"
#include "shell/shell.h"

namespace shell::gtk {

struct Notification {
    std::string title;
    std::string body;
};

class Notifier {
public:
    using NotifyDone = std::function<void(Result<std::uint32_t>)>;
    // "granted" when a notification service answers, "denied" otherwise.
    using PermissionDone = std::function<void(std::string)>;

    // `bus`: the session bus, or nullptr when there is none.
    Notifier(GDBusConnection* bus, std::string app_name);
    ~Notifier();
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    // Shows the notification; the answer is the id the service gave it.
    void notify(const Notification& notification, NotifyDone done);
    void request_permission(PermissionDone done);

private:
    GObjectPtr<GDBusConnection> bus_;
    GObjectPtr<GCancellable> cancellable_;
    std::string app_name_;
};

}  // namespace shell::gtk
