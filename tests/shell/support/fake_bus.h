// Peers on the (private) session bus for shell tests: a status notifier
// watcher, a notification service, and calls made as another client would.
// Everything runs on the default main context of the test thread; waits are
// bounded and driven by that context, never by sleeping.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace verdalune::testkit {

struct VariantUnref {
    void operator()(GVariant* v) const { g_variant_unref(v); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct ObjectUnref {
    void operator()(gpointer o) const { g_object_unref(o); }
};
using Connection = std::unique_ptr<GDBusConnection, ObjectUnref>;

// Runs the default main context until `done` holds or `timeout` passes.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(5));

// A connection of its own to the session bus: a separate peer.
Connection new_peer();

// The shared session bus connection (the one code under test uses).
GDBusConnection* session_bus();

// A method call from `peer`, answered while the main context runs (the callee
// may live in this process). Null with `error` set on failure or timeout.
Variant call(GDBusConnection* peer, const std::string& dest, const std::string& path,
             const std::string& iface, const std::string& method, GVariant* args,
             std::string* error = nullptr);

// org.freedesktop.DBus.Properties.Get, unwrapped; null on failure.
Variant get_property(GDBusConnection* peer, const std::string& dest, const std::string& path,
                     const std::string& iface, const std::string& name);

// Signals received by `peer` from one object, by member name, in arrival order.
class SignalLog {
public:
    SignalLog(GDBusConnection* peer, const std::string& path);
    ~SignalLog();
    SignalLog(const SignalLog&) = delete;
    SignalLog& operator=(const SignalLog&) = delete;
    std::vector<std::string> members;

private:
    GDBusConnection* peer_;
    unsigned id_;
};

// One object answering method calls, owning a well-known name on its own
// connection until destroyed (the name is released before it returns).
class FakeService {
public:
    using Handler = std::function<GVariant*(const std::string& sender, const std::string& method,
                                            GVariant* args)>;
    FakeService(const std::string& name, const std::string& path, const std::string& xml,
                Handler handler);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

private:
    static void method_call(GDBusConnection*, const char*, const char*, const char*, const char*,
                            GVariant*, GDBusMethodInvocation*, gpointer);
    std::string name_;
    Handler handler_;
    Connection connection_;
    GDBusNodeInfo* node_ = nullptr;
    unsigned registration_ = 0;
};

// org.kde.StatusNotifierWatcher, recording each registration.
class FakeWatcher {
public:
    struct Registration {
        std::string sender;
        std::string service;
    };
    FakeWatcher();
    std::vector<Registration> registrations;

private:
    FakeService service_;
};

// org.freedesktop.Notifications: Notify answers ids from `first_id` upward.
class FakeNotifications {
public:
    struct Sent {
        std::string app_name;
        std::string summary;
        std::string body;
    };
    explicit FakeNotifications(std::uint32_t first_id = 41);
    std::vector<Sent> sent;

private:
    std::uint32_t next_id_;
    FakeService service_;
};

}  // namespace verdalune::testkit
