// The tray as a desktop's tray host sees it: items registered with a fake
// status notifier watcher, read and driven over the private session bus.
#include "shell/gtk/tray.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/support/fake_bus.h"

namespace verdalune::testkit {
namespace {

using shell::Image;
using shell::Menu;
using shell::MenuEntry;
using shell::TrayIcon;
using shell::TrayIconEvent;
using shell::TrayIconSettings;
using shell::gtk::TrayHost;

// Interface of each tray item as a tray host reads it.
constexpr const char* kItem = "org.kde.StatusNotifierItem";
// Interface of each item's menu, read with GetLayout and driven with Event.
constexpr const char* kMenu = "com.canonical.dbusmenu";

// A width × height picture whose first pixel is `first` and every other one grey.
std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height,
                                  std::array<std::uint8_t, 4> first) {
    // Grey 0x80 everywhere, then `first` over the first four bytes. For 22 × 22 that is 1936
    // bytes.
    std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4, 0x80);
    std::copy(first.begin(), first.end(), rgba.begin());
    return rgba;
}

// An ordinary entry, enabled unless told otherwise.
MenuEntry item(std::string id, std::string text, bool enabled = true) {
    return MenuEntry{MenuEntry::Kind::item, std::move(id), std::move(text), enabled, ""};
}

// One top-level entry of a GetLayout answer.
struct LayoutEntry {
    int id = 0;
    std::string label;
    std::string type;
    // True when the entry's properties leave "enabled" out, as layout_of reads them.
    bool enabled = true;
};

std::string string_prop(GVariant* props, const char* key) {
    // A key that is absent or not a string gives "", since the lookup checks the type.
    Variant v(g_variant_lookup_value(props, key, G_VARIANT_TYPE_STRING));
    return v ? g_variant_get_string(v.get(), nullptr) : "";
}

// What `sender` registered; items of other programs on the test bus are skipped.
std::vector<std::string> services_from(const FakeWatcher& watcher, const std::string& sender) {
    std::vector<std::string> out;
    for (const auto& r : watcher.registrations) {
        if (r.sender == sender) out.push_back(r.service);
    }
    return out;
}

// One run of tests/shell/support/quitting_tray.cpp, killed if a test gives up
// on it before it ends.
class QuittingProgram {
public:
    // Each of `environment` ("NAME=value") replaces or adds to this process's.
    explicit QuittingProgram(const std::vector<std::string>& environment = {}) {
        // VL_QUITTING_TRAY gives the helper program's path. argv ends with null, as g_spawn_async
        // needs.
        gchar* argv[] = {const_cast<gchar*>(VL_QUITTING_TRAY), nullptr};
        gchar** envp = g_get_environ();
        for (const std::string& entry : environment) {
            const std::size_t eq = entry.find('=');
            // The name is what precedes the first '=' and the value what follows it. TRUE replaces
            // a value already set.
            envp = g_environ_setenv(envp, entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(),
                                    TRUE);
        }
        GError* spawn_error = nullptr;
        // GLib does not reap the child, so the child watch below can collect its exit status.
        const bool spawned = g_spawn_async(nullptr, argv, envp, G_SPAWN_DO_NOT_REAP_CHILD, nullptr,
                                           nullptr, &pid_, &spawn_error);
        g_strfreev(envp);
        if (!spawned) {
            error = spawn_error->message;
            g_error_free(spawn_error);
            return;
        }
        // The status arrives only while the default main context runs, so ended() can change only
        // inside a wait.
        g_child_watch_add(
            pid_,
            [](GPid, gint status, gpointer data) {
                static_cast<QuittingProgram*>(data)->status_ = status;
            },
            this);
    }
    // The child watch holds `this`, so a running program is killed and the destructor waits until
    // the watch has fired before the object goes.
    ~QuittingProgram() {
        if (!started()) return;
        if (!ended()) {
            kill(pid_, SIGKILL);
            wait_until([this] { return ended(); });
        }
        g_spawn_close_pid(pid_);
    }
    QuittingProgram(const QuittingProgram&) = delete;
    QuittingProgram& operator=(const QuittingProgram&) = delete;

    bool started() const { return error.empty(); }
    bool ended() const { return status_.has_value(); }
    GPid pid() const { return pid_; }
    // "exit code N" or how else it ended.
    std::string outcome() const {
        if (!status_) return "still running";
        // A normal exit with 0 reads "exit code 0", the text the tests compare with.
        if (WIFEXITED(*status_)) return "exit code " + std::to_string(WEXITSTATUS(*status_));
        if (WIFSIGNALED(*status_)) return "signal " + std::to_string(WTERMSIG(*status_));
        return "wait status " + std::to_string(*status_);
    }
    std::string error;

private:
    GPid pid_ = 0;
    std::optional<int> status_;
};

// A relay between programs and the session bus that can stop reading what
// the programs write, as a bus that falls behind does: their messages then
// fill their sockets and wait in their connections' queues.
class HeldBus {
public:
    // Listens on a socket in a new temporary directory. Each program that connects gets its own
    // connection to the real session bus, whose address is read here.
    HeldBus() {
        gchar* dir = g_dir_make_tmp("vl-bus-XXXXXX", nullptr);
        dir_ = dir ? dir : "";
        g_free(dir);
        path_ = dir_ + "/bus";
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        // strncpy leaves the last byte of the zeroed address as the terminator.
        std::strncpy(addr.sun_path, path_.c_str(), sizeof addr.sun_path - 1);
        ok_ = !dir_.empty() && listener_ >= 0 &&
              bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
              listen(listener_, 8) == 0;
        gchar* bus = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        bus_address_ = bus ? bus : "";
        g_free(bus);
        // With no acceptor thread, because the socket could not be set up, ok() reports false.
        if (ok_) acceptor_ = std::thread([this] { accept_all(); });
    }
    // Order matters. Releasing the hold wakes pumps that wait on it, shutting the listener makes
    // accept fail so the acceptor returns, and the acceptor is joined before links_ is read
    // because it appends to it. Shutting each link's sockets ends the pumps' blocking reads, and
    // the descriptors are closed only after the joins.
    ~HeldBus() {
        hold(false);
        if (listener_ >= 0) shutdown(listener_, SHUT_RDWR);
        if (acceptor_.joinable()) acceptor_.join();
        for (const Link& link : links_) {
            shutdown(link.program, SHUT_RDWR);
            shutdown(link.bus, SHUT_RDWR);
        }
        for (std::thread& pump : pumps_) pump.join();
        for (const Link& link : links_) {
            close(link.program);
            g_object_unref(link.stream);  // closes the bus side
        }
        if (listener_ >= 0) close(listener_);
        unlink(path_.c_str());
        if (!dir_.empty()) rmdir(dir_.c_str());
    }
    HeldBus(const HeldBus&) = delete;
    HeldBus& operator=(const HeldBus&) = delete;

    // Also false when the session bus address could not be read.
    bool ok() const { return ok_ && !bus_address_.empty(); }
    std::string address() const { return "unix:path=" + path_; }
    // Holds or releases only the program-to-bus direction. The notify wakes pumps that wait for a
    // release.
    void hold(bool on) {
        std::lock_guard lock(mutex_);
        held_ = on;
        released_.notify_all();
    }

private:
    // `bus` belongs to `stream`, so it is closed by unreffing the stream, not with close().
    struct Link {
        int program;
        int bus;
        GIOStream* stream;
    };

    // Runs on its own thread until the listener is shut down. Each link gets two pumps: bus to
    // program, which is never held, and program to bus, which hold stops. While held, the program
    // still receives calls, but whatever it writes stays in its socket.
    void accept_all() {
        while (true) {
            const int program = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (program < 0) {
                if (errno == EINTR) continue;
                return;  // shut down
            }
            GIOStream* stream =
                g_dbus_address_get_stream_sync(bus_address_.c_str(), nullptr, nullptr, nullptr);
            if (!stream) {
                close(program);
                continue;
            }
            const int bus =
                g_socket_get_fd(g_socket_connection_get_socket(G_SOCKET_CONNECTION(stream)));
            // GSocket made it non-blocking; the pumps here read and write it blocking.
            fcntl(bus, F_SETFL, fcntl(bus, F_GETFL) & ~O_NONBLOCK);
            // The mutex guards links_ and pumps_ against the destructor, as well as held_.
            std::lock_guard lock(mutex_);
            links_.push_back({program, bus, stream});
            pumps_.emplace_back([this, program, bus] { pump(bus, program, false); });
            pumps_.emplace_back([this, program, bus] { pump(program, bus, true); });
        }
    }

    // The hold is checked before each read only, so a held pump may still forward what it had
    // already read; after that it reads nothing until released. Each pass moves up to 64 KiB.
    void pump(int from, int to, bool holdable) {
        std::vector<char> buffer(65536);
        while (true) {
            if (holdable) {
                std::unique_lock lock(mutex_);
                released_.wait(lock, [this] { return !held_; });
            }
            const ssize_t n = read(from, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            // On end of input or an error, shutting the write side lets the other end see the end
            // too.
            if (n <= 0) break;
            for (ssize_t done = 0; done < n;) {
                const ssize_t w =
                    write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
                if (w < 0 && errno == EINTR) continue;
                // A failed write ends the pump without shutting down `to`.
                if (w <= 0) return;
                done += w;
            }
        }
        shutdown(to, SHUT_WR);
    }

    std::string dir_;
    std::string path_;
    std::string bus_address_;
    int listener_ = -1;
    bool ok_ = false;
    std::mutex mutex_;
    std::condition_variable released_;
    bool held_ = false;
    std::vector<Link> links_;
    std::vector<std::thread> pumps_;
    std::thread acceptor_;
};

// The ids of the process's threads.
std::set<std::string> threads_of(GPid pid) {
    // Each entry of /proc/<pid>/task is a thread id. An unreadable directory, as after the process
    // is gone, gives an empty set.
    std::set<std::string> out;
    const std::string path = "/proc/" + std::to_string(pid) + "/task";
    if (GDir* dir = g_dir_open(path.c_str(), 0, nullptr)) {
        while (const char* name = g_dir_read_name(dir)) out.insert(name);
        g_dir_close(dir);
    }
    return out;
}

// A process waiting for its last messages to be written before it ends: its
// main thread waits on a futex while a thread it started for the flush runs.
bool waits_for_its_flush(GPid pid, const std::set<std::string>& threads_before) {
    const auto now = threads_of(pid);
    const bool new_thread = std::ranges::any_of(
        now, [&](const std::string& tid) { return !threads_before.contains(tid); });
    // /proc/<pid>/syscall starts with the number of the system call the main thread is blocked in.
    // A running thread shows a word instead, which never parses as SYS_futex.
    std::ifstream syscall("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    syscall >> number;
    return new_thread && number == SYS_futex;
}

// wait_until for a condition no event of the main loop reports: looked at
// again each millisecond.
bool poll_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    // A 1 ms source that does nothing but wake the loop, so wait_until checks `done` again each
    // millisecond.
    const guint tick = g_timeout_add(
        1, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    const bool ok = wait_until(done, bound);
    g_source_remove(tick);
    return ok;
}

// An answer to an asynchronous call, once it came.
struct Answer {
    bool came = false;
    std::string error;
};

// The reply itself is dropped; only whether it came and any error are kept. The Answer must live
// until this runs.
void answer_into(GObject* source, GAsyncResult* result, gpointer data) {
    auto* answer = static_cast<Answer*>(data);
    GError* e = nullptr;
    if (GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &e)) {
        g_variant_unref(reply);
    }
    if (e) {
        answer->error = e->message;
        g_error_free(e);
    }
    answer->came = true;
}

class TrayTest : public ::testing::Test {
protected:
    // `bus` is where the TrayHost under test exports its items, and `peer` is a separate
    // connection that plays the tray host. `self` is the unique name of `bus`, so calls sent to it
    // reach this process's objects.
    GDBusConnection* bus = session_bus();
    Connection peer = new_peer();
    std::string self = g_dbus_connection_get_unique_name(bus);

    // Fixture members, so the pixels outlive every Image that views them: 22 × 22 with first pixel
    // 11 22 33 ff, and 32 × 32 with first pixel aa bb cc 40.
    std::vector<std::uint8_t> tray_pixels = picture(22, 22, {0x11, 0x22, 0x33, 0xff});
    std::vector<std::uint8_t> window_pixels = picture(32, 32, {0xaa, 0xbb, 0xcc, 0x40});

    // Filled by the handlers of with_menu(); tests check and clear them.
    std::vector<std::pair<TrayIcon, TrayIconEvent>> icon_events;
    std::vector<std::string> menu_events;

    // The configured icon: no menu, no handlers.
    TrayIconSettings configured() {
        TrayIconSettings s;
        s.tooltip = "Verdalune";
        s.icon = Image{tray_pixels, 22, 22};
        s.icon_as_template = true;
        return s;
    }

    // The icon that carries the menu and both handlers.
    TrayIconSettings with_menu() {
        TrayIconSettings s;
        s.tooltip = "Verdalune";
        s.icon = Image{window_pixels, 32, 32};
        s.menu =
            Menu{{item("show", "Show Verdalune"), item("toggle", "Pause / Resume"),
                  MenuEntry{MenuEntry::Kind::separator, "", "", true, ""}, item("quit", "Quit")}};
        s.on_menu = [this](shell::ShellHandle, const shell::MenuEvent& e) {
            menu_events.push_back(e.id);
        };
        s.on_icon_event = [this](const TrayIcon& icon, const TrayIconEvent& e) {
            icon_events.emplace_back(icon, e);
        };
        return s;
    }

    // Both icons in the program's order: the configured one first.
    std::vector<TrayIcon> add_both(TrayHost& host) {
        // Added in this order, the configured icon gets index 0 and the menu icon index 1.
        auto first = host.add(configured(), {});
        auto second = host.add(with_menu(), {});
        EXPECT_TRUE(first.ok() && second.ok());
        return {first.value(), second.value()};
    }

    Variant item_property(const TrayHost& host, const TrayIcon& icon, const char* name) {
        return get_property(peer.get(), self, host.object_path(icon), kItem, name);
    }

    // The menu's path as a tray host learns it: from the item's Menu property.
    std::string menu_of(const TrayHost& host, const TrayIcon& icon) {
        Variant menu = item_property(host, icon, "Menu");
        // An unreadable property gives "<missing>", which no menu path equals.
        return menu ? g_variant_get_string(menu.get(), nullptr) : "<missing>";
    }

    std::vector<LayoutEntry> layout(const std::string& menu_path) {
        return layout_of(self, menu_path);
    }

    // The item of `program`, told from other programs' by the process behind
    // its sender, `owner`: the program itself unless a relay stands between.
    std::optional<FakeWatcher::Registration> item_of(const FakeWatcher& watcher,
                                                     const QuittingProgram& program, GPid owner) {
        using namespace std::chrono_literals;
        // Asks the bus daemon for the process behind each new registration's sender. `checked`
        // persists across calls of the lambda, so each registration is asked about once. The wait
        // stops at a match or when the program has ended.
        std::optional<FakeWatcher::Registration> item;
        std::size_t checked = 0;
        const auto registered = [&] {
            for (; !item && checked < watcher.registrations.size(); ++checked) {
                const auto& r = watcher.registrations[checked];
                Variant pid = call(peer.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                   "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                                   g_variant_new("(s)", r.sender.c_str()));
                guint32 number = 0;
                if (pid) g_variant_get(pid.get(), "(u)", &number);
                // A failed lookup leaves 0, which matches the pid of no started program.
                if (number == static_cast<guint32>(owner)) item = r;
            }
            return item.has_value() || program.ended();
        };
        // Twenty seconds, for a program that must start up and find the watcher.
        EXPECT_TRUE(wait_until(registered, 20s)) << "no item registered";
        EXPECT_TRUE(item.has_value()) << "the program ended first: " << program.outcome();
        return item;
    }

    // The id of the one entry of the quitting program's menu.
    std::optional<int> quit_entry(const FakeWatcher::Registration& item, std::string& menu) {
        // Read from the program's own item, as a host would. `menu` receives the path the caller's
        // Event call needs.
        Variant menu_property = get_property(peer.get(), item.sender, item.service, kItem, "Menu");
        if (!menu_property) return std::nullopt;
        menu = g_variant_get_string(menu_property.get(), nullptr);
        const auto entries = layout_of(item.sender, menu);
        // The quitting program's menu must be exactly its one Quit entry.
        if (entries.size() != 1 || entries[0].label != "Quit") return std::nullopt;
        return entries[0].id;
    }

    std::vector<LayoutEntry> layout_of(const std::string& owner, const std::string& menu_path) {
        std::string error;
        // GetLayout from the root (0), to any depth (-1), with every property (empty list).
        Variant reply =
            call(peer.get(), owner, menu_path, kMenu, "GetLayout",
                 g_variant_new("(ii@as)", 0, -1, g_variant_new_strv(nullptr, 0)), &error);
        EXPECT_TRUE(reply) << error;
        std::vector<LayoutEntry> out;
        if (!reply) return out;
        // The reply is (u(ia{sv}av)): child 1 is the root layout, and the root's child 2 holds its
        // children, each a variant wrapping (ia{sv}av). Only the root's direct children are read.
        Variant root(g_variant_get_child_value(reply.get(), 1));
        Variant children(g_variant_get_child_value(root.get(), 2));
        for (gsize i = 0; i < g_variant_n_children(children.get()); ++i) {
            Variant boxed(g_variant_get_child_value(children.get(), i));
            Variant child(g_variant_get_variant(boxed.get()));
            Variant props(g_variant_get_child_value(child.get(), 1));
            LayoutEntry e;
            Variant id(g_variant_get_child_value(child.get(), 0));
            e.id = g_variant_get_int32(id.get());
            e.label = string_prop(props.get(), "label");
            e.type = string_prop(props.get(), "type");
            Variant enabled(g_variant_lookup_value(props.get(), "enabled", G_VARIANT_TYPE_BOOLEAN));
            // An absent "enabled" counts as enabled.
            e.enabled = !enabled || g_variant_get_boolean(enabled.get());
            out.push_back(e);
        }
        return out;
    }

    // The answers a host waits for from a program behind a held relay.
    struct HeldAnswers {
        // Each picture is larger than a socket holds (256 × 256 pixels).
        std::array<Answer, 8> pictures;
        Answer click;
        // True only once the click and all eight picture requests have been answered or have
        // failed.
        bool all_came() const { return click.came && std::ranges::all_of(pictures, &Answer::came); }
    };

    // A quitting program whose bus is a relay the test holds.
    struct HeldQuit {
        // Destroyed in reverse order, so the program is killed, if still running, before its relay
        // is torn down and before the watcher releases its name.
        FakeWatcher watcher;
        HeldBus relay;
        std::unique_ptr<QuittingProgram> program;
        HeldAnswers answers;
    };

    // Starts the program behind the relay, asks it for its pictures and then
    // clicks its Quit while the relay reads nothing from it; returns once the
    // program ended or waits to write its last messages.
    void quit_while_held(HeldQuit& held) {
        using namespace std::chrono_literals;
        HeldBus& relay = held.relay;
        ASSERT_TRUE(relay.ok());
        // The relay's address replaces the session bus address for the program alone. NO_AT_BRIDGE
        // is set as test_main sets it for this process.
        held.program = std::make_unique<QuittingProgram>(std::vector<std::string>{
            "DBUS_SESSION_BUS_ADDRESS=" + relay.address(), "NO_AT_BRIDGE=1"});
        const QuittingProgram& program = *held.program;
        ASSERT_TRUE(program.started()) << program.error;
        const FakeWatcher& watcher = held.watcher;
        HeldAnswers& answers = held.answers;
        // Behind the relay, the bus takes this process for the item's owner.
        const auto item = item_of(watcher, program, getpid());
        ASSERT_TRUE(item.has_value());
        std::string menu;
        const auto quit = quit_entry(*item, menu);
        ASSERT_TRUE(quit.has_value());

        // Held before any request, so none of the program's answers can leave its side.
        relay.hold(true);
        // Eight property reads, each answered with 256 × 256 × 4 = 262144 pixel bytes, queued in
        // the program ahead of the click's answer.
        for (Answer& picture : answers.pictures) {
            g_dbus_connection_call(peer.get(), item->sender.c_str(), item->service.c_str(),
                                   "org.freedesktop.DBus.Properties", "Get",
                                   g_variant_new("(ss)", kItem, "IconPixmap"), nullptr,
                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, answer_into,
                                   &picture);
        }
        // Taken just before the click, so a thread the program starts for its final flush shows up
        // as new.
        const auto threads = threads_of(program.pid());
        g_dbus_connection_call(
            peer.get(), item->sender.c_str(), menu.c_str(), kMenu, "Event",
            g_variant_new("(isvu)", *quit, "clicked", g_variant_new_int32(0), 0u), nullptr,
            G_DBUS_CALL_FLAGS_NO_AUTO_START, 10000, nullptr, answer_into, &answers.click);
        // Polled, since neither a new thread nor a futex wait raises a main-loop event.
        ASSERT_TRUE(poll_until(
            [&] { return program.ended() || waits_for_its_flush(program.pid(), threads); }, 10s))
            << "the program neither ended nor waited to write";
    }

    std::vector<std::string> mine(const FakeWatcher& watcher) {
        return services_from(watcher, self);
    }

    std::vector<std::string> expected_services(const TrayHost& host,
                                               const std::vector<TrayIcon>& icons) {
        std::vector<std::string> out;
        for (const auto& icon : icons) out.push_back(host.object_path(icon));
        return out;
    }
};

TEST_F(TrayTest, EveryItemRegistersWithAWatcherAlreadyOnTheBus) {
    FakeWatcher watcher;
    TrayHost host(bus);
    // The first item waits for the watcher to be noticed; the second is added
    // once it is known and so registers straight away.
    auto first = host.add(configured(), {});
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 1; }));
    auto second = host.add(with_menu(), {});
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 2; }));

    const auto services = mine(watcher);
    // Items register their object paths, in the order they were added.
    EXPECT_EQ(services, expected_services(host, {first.value(), second.value()}));
    EXPECT_NE(services[0], services[1]);
}

TEST_F(TrayTest, AWatcherThatAppearsLaterGetsEveryItem) {
    TrayHost host(bus);
    const auto icons = add_both(host);
    // Exported before anyone watches.
    EXPECT_TRUE(item_property(host, icons[1], "Id"));

    FakeWatcher watcher;
    // The watcher that appears later gets both items without any new add.
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 2; }));
    EXPECT_EQ(mine(watcher), expected_services(host, icons));
}

TEST_F(TrayTest, ARestartedWatcherGetsEveryItemAgain) {
    // Kept in an optional so the watcher can be destroyed, releasing its name, and made again
    // while the host lives on.
    std::optional<FakeWatcher> watcher(std::in_place);
    TrayHost host(bus);
    const auto icons = add_both(host);
    ASSERT_TRUE(wait_until([&] { return mine(*watcher).size() >= 2; }));

    // Reset before emplace: the old service releases the name, so the new one can own it without
    // being queued.
    watcher.reset();
    watcher.emplace();
    ASSERT_TRUE(wait_until([&] { return mine(*watcher).size() >= 2; }));
    // A fresh watcher's list holds only the re-registrations, so it must equal the object paths in
    // order.
    EXPECT_EQ(mine(*watcher), expected_services(host, icons));
}

TEST_F(TrayTest, ItemPropertiesDescribeEachIcon) {
    TrayHost host(bus);
    const auto icons = add_both(host);

    struct Case {
        std::size_t icon;
        std::int32_t width;
        std::array<std::uint8_t, 4> first_argb;
        bool has_menu;
    };
    // The item publishes pixels as ARGB, so RGBA 11 22 33 ff becomes ff 11 22 33 and aa bb cc 40
    // becomes 40 aa bb cc. The grey 80 80 80 80 stays the same.
    for (const Case& c : {Case{0, 22, {0xff, 0x11, 0x22, 0x33}, false},
                          Case{1, 32, {0x40, 0xaa, 0xbb, 0xcc}, true}}) {
        SCOPED_TRACE("icon " + std::to_string(c.icon));
        const TrayIcon& icon = icons[c.icon];
        auto text = [&](const char* name) {
            Variant v = item_property(host, icon, name);
            return v ? std::string(g_variant_get_string(v.get(), nullptr)) : "<missing>";
        };
        // Both icons publish the id "main".
        EXPECT_EQ(text("Id"), "main");
        EXPECT_EQ(text("Category"), "ApplicationStatus");
        EXPECT_EQ(text("Status"), "Active");
        EXPECT_EQ(text("Title"), "");

        Variant tooltip = item_property(host, icon, "ToolTip");
        ASSERT_TRUE(tooltip);
        const char *tip_icon = nullptr, *tip_title = nullptr, *tip_text = nullptr;
        GVariantIter* tip_pixmaps = nullptr;
        // ToolTip is (sa(iiay)ss): icon name, pictures, title and text. The settings' tooltip is
        // the title.
        g_variant_get(tooltip.get(), "(&sa(iiay)&s&s)", &tip_icon, &tip_pixmaps, &tip_title,
                      &tip_text);
        EXPECT_STREQ(tip_title, "Verdalune");
        EXPECT_STREQ(tip_icon, "");
        EXPECT_EQ(g_variant_iter_n_children(tip_pixmaps), 0u);
        g_variant_iter_free(tip_pixmaps);

        Variant pixmaps = item_property(host, icon, "IconPixmap");
        ASSERT_TRUE(pixmaps);
        ASSERT_EQ(g_variant_n_children(pixmaps.get()), 1u);
        Variant pixmap(g_variant_get_child_value(pixmaps.get(), 0));
        std::int32_t w = 0, h = 0;
        GVariant* bytes = nullptr;
        g_variant_get(pixmap.get(), "(ii@ay)", &w, &h, &bytes);
        // The "@ay" reference is owned here.
        Variant owned_bytes(bytes);
        EXPECT_EQ(w, c.width);
        EXPECT_EQ(h, c.width);
        gsize n = 0;
        const auto* data =
            static_cast<const std::uint8_t*>(g_variant_get_fixed_array(bytes, &n, 1));
        // 22 × 22 × 4 = 1936 bytes for the first icon, 32 × 32 × 4 = 4096 for the second.
        ASSERT_EQ(n, std::size_t(c.width) * std::size_t(c.width) * 4);
        EXPECT_EQ((std::array<std::uint8_t, 4>{data[0], data[1], data[2], data[3]}), c.first_argb);
        EXPECT_EQ((std::array<std::uint8_t, 4>{data[4], data[5], data[6], data[7]}),
                  (std::array<std::uint8_t, 4>{0x80, 0x80, 0x80, 0x80}));

        Variant is_menu = item_property(host, icon, "ItemIsMenu");
        ASSERT_TRUE(is_menu);
        EXPECT_FALSE(g_variant_get_boolean(is_menu.get()));
        Variant menu = item_property(host, icon, "Menu");
        ASSERT_TRUE(menu);
        const std::string menu_path = g_variant_get_string(menu.get(), nullptr);
        EXPECT_EQ(menu_path, host.menu_path(icon));
        // An icon without a menu publishes "/" as its menu path.
        EXPECT_EQ(menu_path != "/", c.has_menu);
    }
}

TEST_F(TrayTest, TitleGoesToTheFirstIconWithTheIdAndIsAnnounced) {
    TrayHost host(bus);
    const auto icons = add_both(host);
    // by_id gives the first icon with the id, so index 0, even though both icons share "main".
    const auto first = host.by_id("main");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->index, icons[0].index);

    SignalLog signals(peer.get(), host.object_path(icons[0]));
    // Subscriptions reach the daemon asynchronously; a round trip settles them.
    ASSERT_TRUE(item_property(host, icons[0], "Id"));
    ASSERT_TRUE(host.set_title(*first, "19:59").ok());
    ASSERT_TRUE(wait_until([&] { return signals.members.size() >= 2; }));
    // Both announcements, in this order.
    EXPECT_EQ(signals.members, (std::vector<std::string>{"NewTitle", "XAyatanaNewLabel"}));

    for (const char* name : {"Title", "XAyatanaLabel"}) {
        Variant on_first = item_property(host, icons[0], name);
        Variant on_second = item_property(host, icons[1], name);
        ASSERT_TRUE(on_first && on_second) << name;
        // Only the first icon takes the title; the other keeps "".
        EXPECT_STREQ(g_variant_get_string(on_first.get(), nullptr), "19:59") << name;
        EXPECT_STREQ(g_variant_get_string(on_second.get(), nullptr), "") << name;
    }
}

TEST_F(TrayTest, TextThatIsNotUtf8IsRepairedRatherThanLost) {
    TrayHost host(bus);
    TrayIconSettings s = configured();
    // 0xff never occurs in UTF-8, and "\xc3" starts a two-byte sequence left unfinished. D-Bus
    // strings must be valid UTF-8, and each bad byte here must come back as U+FFFD.
    s.tooltip = "Verda\xfflune";
    auto icon = host.add(s, {});
    ASSERT_TRUE(icon.ok());
    ASSERT_TRUE(host.set_title(icon.value(), "19:5\xc3").ok());
    Variant title = item_property(host, icon.value(), "Title");
    Variant tooltip = item_property(host, icon.value(), "ToolTip");
    ASSERT_TRUE(title && tooltip);
    EXPECT_STREQ(g_variant_get_string(title.get(), nullptr), "19:5\uFFFD");
    Variant tip_title(g_variant_get_child_value(tooltip.get(), 2));
    EXPECT_STREQ(g_variant_get_string(tip_title.get(), nullptr), "Verda\uFFFDlune");
}

TEST_F(TrayTest, SetTitleRefusesAnIconItDoesNotHold) {
    TrayHost host(bus);
    add_both(host);
    // Both are refused: an id no icon has, and index 2 when only 0 and 1 exist.
    for (const TrayIcon& stranger : {TrayIcon{"other", 0}, TrayIcon{"main", 2}}) {
        EXPECT_FALSE(host.set_title(stranger, "x").ok()) << stranger.id << stranger.index;
    }
}

TEST_F(TrayTest, MenuLayoutListsTheEntriesInOrder) {
    FakeWatcher watcher;
    TrayHost host(bus);
    const auto icons = add_both(host);
    // As a tray host does: read the menu once the item is registered.
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 2; }));
    const auto entries = layout(menu_of(host, icons[1]));
    ASSERT_EQ(entries.size(), 4u);
    // The separator has no label and the type "separator". Items publish no type, which reads as
    // "".
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Show Verdalune", ""}, {"Pause / Resume", ""}, {"", "separator"}, {"Quit", ""}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].label, expected[i].first) << i;
        EXPECT_EQ(entries[i].type, expected[i].second) << i;
        EXPECT_TRUE(entries[i].enabled) << i;
    }
}

TEST_F(TrayTest, ADisabledEntryIsPublishedDisabled) {
    FakeWatcher watcher;
    TrayHost host(bus);
    TrayIconSettings s = with_menu();
    s.menu = Menu{{item("a", "Off", false), item("b", "On", true)}};
    auto icon = host.add(s, {});
    ASSERT_TRUE(icon.ok());
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 1; }));
    // The menu is read only after registration, as in the layout test above.
    const auto entries = layout(menu_of(host, icon.value()));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].enabled);
    EXPECT_TRUE(entries[1].enabled);
}

TEST_F(TrayTest, AMenuClickReachesTheMenuHandlerWithTheEntryId) {
    FakeWatcher watcher;
    TrayHost host(bus);
    const auto icons = add_both(host);
    ASSERT_TRUE(wait_until([&] { return mine(watcher).size() >= 2; }));
    const std::string menu = menu_of(host, icons[1]);
    const auto entries = layout(menu);
    ASSERT_EQ(entries.size(), 4u);
    // Clicked out of menu order, so the id must come from the clicked entry and not from the order
    // of clicks.
    const std::vector<std::pair<std::size_t, std::string>> clicks = {
        {3, "quit"}, {0, "show"}, {1, "toggle"}};
    for (const auto& [position, id] : clicks) {
        std::string error;
        // Event takes the entry's id, the event kind, a data variant and a timestamp.
        call(peer.get(), self, menu, kMenu, "Event",
             g_variant_new("(isvu)", entries[position].id, "clicked", g_variant_new_int32(0), 0u),
             &error);
        EXPECT_EQ(error, "") << id;
        ASSERT_TRUE(wait_until([&] { return !menu_events.empty(); })) << id;
        EXPECT_EQ(menu_events, std::vector<std::string>{id});
        // Cleared so that each click must produce exactly its own event.
        menu_events.clear();
    }
    // Menu clicks reach only the menu handler.
    EXPECT_TRUE(icon_events.empty());
}

// The menu of another process, whose entry ends it through the shell: the
// host still gets the answer to its click, and the process then ends with the
// handler's code. The answer was lost in some runs only, hence the rounds.
TEST_F(TrayTest, AnEntryThatEndsTheProcessIsAnsweredBeforeItEnds) {
    using namespace std::chrono_literals;
    FakeWatcher watcher;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // A new program each round; its destructor kills it if the round gave up.
        QuittingProgram program;
        ASSERT_TRUE(program.started()) << program.error;
        // The program connects directly, so its sender's process is the program itself.
        const auto item = item_of(watcher, program, program.pid());
        ASSERT_TRUE(item.has_value());
        std::string menu;
        const auto quit = quit_entry(*item, menu);
        ASSERT_TRUE(quit.has_value());

        std::string error;
        // Synchronous from `peer`: an empty error means the answer arrived before the program
        // ended.
        call(peer.get(), item->sender, menu, kMenu, "Event",
             g_variant_new("(isvu)", *quit, "clicked", g_variant_new_int32(0), 0u), &error);
        EXPECT_EQ(error, "");
        ASSERT_TRUE(wait_until([&] { return program.ended(); }, 10s)) << "the program did not end";
        EXPECT_EQ(program.outcome(), "exit code 0");
        // Cleared so the next round's item_of does not ask the daemon about senders that have
        // gone.
        watcher.registrations.clear();
    }
}

// The same click while the bus reads nothing from the program: the answer
// waits in the program's queue behind the icon pictures asked for just before,
// and the program, ending, still writes it out once the bus reads again.
TEST_F(TrayTest, AnAnswerQueuedBehindABusThatStopsReadingIsWrittenBeforeTheEnd) {
    using namespace std::chrono_literals;
    HeldQuit held;
    ASSERT_NO_FATAL_FAILURE(quit_while_held(held));
    // Released, so the relay reads again and the queued answers drain.
    held.relay.hold(false);
    Answer& click = held.answers.click;
    ASSERT_TRUE(wait_until([&] { return click.came && held.program->ended(); }, 10s));
    EXPECT_EQ(click.error, "");
    for (const Answer& picture : held.answers.pictures) {
        ASSERT_TRUE(wait_until([&] { return picture.came; }));
        EXPECT_EQ(picture.error, "");
    }
    EXPECT_EQ(held.program->outcome(), "exit code 0");
}

// The same click behind a bus that never reads again: the program ends all
// the same, with the menu's code, once its wait to write has run out.
TEST_F(TrayTest, AQuitBehindABusThatNeverReadsAgainStillEnds) {
    using namespace std::chrono_literals;
    HeldQuit held;
    ASSERT_NO_FATAL_FAILURE(quit_while_held(held));
    // Far beyond the wait's bound, so a slow machine makes no difference.
    EXPECT_TRUE(wait_until([&] { return held.program->ended(); }, 30s))
        << "the program still waits for a bus that does not read";
    EXPECT_EQ(held.program->outcome(), "exit code 0");
    // The calls still pending end (the bus learns the program is gone) before
    // their answers go out of scope.
    held.relay.hold(false);
    EXPECT_TRUE(wait_until([&] { return held.answers.all_came(); }, 20s));
}

TEST_F(TrayTest, ItemMethodsReachTheIconHandlerOfTheIdAsClicks) {
    TrayHost host(bus);
    const auto icons = add_both(host);

    // `args` builds a fresh variant for each call, since call takes the one it is given.
    struct Case {
        const char* method;
        GVariant* (*args)();
        std::optional<TrayIconEvent::Button> button;  // none: no event
    };
    // Activate is a left click and SecondaryActivate a middle one. ContextMenu and Scroll produce
    // no icon event.
    const Case cases[] = {
        {"Activate", [] { return g_variant_new("(ii)", 10, 20); }, TrayIconEvent::Button::left},
        {"SecondaryActivate", [] { return g_variant_new("(ii)", 10, 20); },
         TrayIconEvent::Button::middle},
        {"ContextMenu", [] { return g_variant_new("(ii)", 10, 20); }, std::nullopt},
        {"Scroll", [] { return g_variant_new("(is)", 1, "vertical"); }, std::nullopt},
    };
    // The configured icon has no handler of its own: its clicks go to the
    // handler registered for its id by the second icon.
    for (const TrayIcon& icon : icons) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.method) + " on icon " + std::to_string(icon.index));
            icon_events.clear();
            std::string error;
            // The handler runs before the reply is dispatched here.
            call(peer.get(), self, host.object_path(icon), kItem, c.method, c.args(), &error);
            EXPECT_EQ(error, "");
            if (!c.button) {
                EXPECT_TRUE(icon_events.empty());
                continue;
            }
            ASSERT_EQ(icon_events.size(), 1u);
            const auto& [from, event] = icon_events[0];
            EXPECT_EQ(from.id, "main");
            // The event names the icon that was clicked, even when the handler belongs to the
            // other icon.
            EXPECT_EQ(from.index, icon.index);
            EXPECT_EQ(event.kind, TrayIconEvent::Kind::click);
            EXPECT_EQ(event.button, *c.button);
            // Each method arrives as a single released click.
            EXPECT_EQ(event.state, TrayIconEvent::ButtonState::released);
        }
    }
    EXPECT_TRUE(menu_events.empty());
}

TEST_F(TrayTest, IconsAreKeptWithoutAWatcherOrWithoutABus) {
    // Run once with the bus but no watcher, and once with no bus at all.
    for (GDBusConnection* connection : {bus, static_cast<GDBusConnection*>(nullptr)}) {
        SCOPED_TRACE(connection != nullptr ? "bus, no watcher" : "no bus");
        TrayHost host(connection);
        auto first = host.add(configured(), {});
        auto second = host.add(with_menu(), {});
        ASSERT_TRUE(first.ok() && second.ok());
        EXPECT_EQ(first.value().index, 0u);
        EXPECT_EQ(second.value().index, 1u);
        // Lookup by id and set_title work without a bus too.
        ASSERT_TRUE(host.by_id("main").has_value());
        EXPECT_EQ(host.by_id("main")->index, 0u);
        EXPECT_FALSE(host.by_id("other").has_value());
        EXPECT_TRUE(host.set_title(*host.by_id("main"), "00:10").ok());
        // Without a bus, an icon has no object path.
        EXPECT_EQ(host.object_path(second.value()).empty(), connection == nullptr);
    }
}

TEST_F(TrayTest, AnIconWhosePixelsDoNotMatchItsSizeIsRefused) {
    TrayHost host(bus);
    const std::vector<std::uint8_t> four(4, 0xff);
    const std::vector<std::uint8_t> short_by_one(22 * 22 * 4 - 1, 0xff);
    // 1935 bytes against 1936 needed, 4 bytes for a 0 × 0 picture, and two sizes whose byte count
    // overflows. 0x80000000 × 0x80000000 × 4 is 2^64, which wraps to 0 in 64-bit arithmetic and so
    // equals the empty pixel list.
    for (const Image& image :
         {Image{short_by_one, 22, 22}, Image{four, 0, 0}, Image{{}, 0xffffffffu, 0xffffffffu},
          Image{{}, 0x80000000u, 0x80000000u}}) {
        TrayIconSettings s = configured();
        s.icon = image;
        auto refused = host.add(s, {});
        EXPECT_FALSE(refused.ok()) << image.width << "x" << image.height;
    }
    // No refused icon was kept.
    EXPECT_FALSE(host.by_id("main").has_value());
    // A refusal takes no place in the order.
    auto accepted = host.add(configured(), {});
    ASSERT_TRUE(accepted.ok());
    EXPECT_EQ(accepted.value().index, 0u);
}

}  // namespace
}  // namespace verdalune::testkit
