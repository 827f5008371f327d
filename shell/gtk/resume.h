// Resume from sleep: logind's PrepareForSleep(false) on the system bus sends
// "vl://resume" to every page. No system bus or no logind: nothing happens.
#pragma once

#include <gio/gio.h>

#include "shell/gtk/app.h"
#include "shell/gtk/gptr.h"

namespace shell::gtk {

struct ResumeWatch {
    GObjectPtr<GCancellable> cancellable;
    GObjectPtr<GDBusConnection> bus;
    unsigned subscription = 0;  // on bus
    ResumeWatch() = default;
    ResumeWatch(const ResumeWatch&) = delete;
    ResumeWatch& operator=(const ResumeWatch&) = delete;
    ~ResumeWatch();
};

// Connects to the system bus in the background and subscribes there.
std::unique_ptr<ResumeWatch> watch_resume(App& app);

}  // namespace shell::gtk
