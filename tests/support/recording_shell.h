// An in-memory Shell for tests of the core: it records every operation in
// order with its arguments, keeps a small model of windows and tray icons that
// a test arranges, fails chosen operations on demand, and reports any shell
// call made by a thread that holds the State lock.
//
// Thread-safe: the ticker, command threads and the test may use it at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "shell/shell.h"

namespace verdalune::testkit {

// One recorded operation. `kind` is the operation's name; the other fields
// hold what it was given (empty when it takes nothing of that sort).
struct Op {
    std::string kind;     // "show", "hide", "focus", "close", "emit_all", "emit_to", ...
    std::string target;   // window label, tray icon "main#0", menu item id, call name
    std::string event;    // event name
    std::string payload;  // event payload, tray title, reply body, exit code
    bool ok = true;       // false when the shell answered the operation with an error

    // "kind target event" without the empty parts, e.g. "emit_to main state-update".
    std::string line() const;
};

// Operations that only ask and change nothing; left out of lines() by default.
bool is_query(std::string_view kind);

class RecordingShell final : public shell::Shell {
public:
    RecordingShell();
    ~RecordingShell() override;

    shell::ShellHandle handle() { return shell::ShellHandle(this); }

    // ---- arranging
    template <class T>
    void manage(std::shared_ptr<T> value) {
        std::lock_guard lk(mu_);
        state_ = std::move(value);
        state_type_ = std::type_index(typeid(T));
    }
    void add_window(std::string label, bool visible = true);
    void set_visible(std::string_view label, bool visible);
    // A tray icon registered before the core runs (the configured one).
    void add_tray_icon(std::string id);
    // Makes every later operation of `kind` (and, when given, that target)
    // fail with `text`. Kinds: create_window, emit_all, emit_to, tray_set_title,
    // create_menu_item (target = item id), create_separator, create_menu,
    // create_tray_icon.
    void fail(std::string kind, std::string target, std::string text);
    void fail(std::string kind, std::string text) { fail(std::move(kind), "", std::move(text)); }
    // Off: operations are checked and counted but not kept (long stress runs).
    void keep_records(bool keep);

    // ---- inspecting
    std::vector<Op> ops() const;
    std::uint64_t op_count() const;
    // Lines of every operation, queries (get_window, is_visible, tray_by_id,
    // default_window_icon) left out unless asked for. State lookups are not
    // recorded at all, only checked for the lock.
    std::vector<std::string> lines(bool with_queries = false) const;
    void clear();
    bool has_window(std::string_view label) const;
    std::optional<bool> visible(std::string_view label) const;
    std::vector<shell::WindowSettings> created_windows() const;
    // Tray icons created through create_tray_icon, with their handlers.
    std::vector<shell::TrayIconSettings> created_tray_icons() const;
    std::vector<shell::TrayIcon> tray_icons() const;
    // Shell calls made by a thread that held the State lock.
    std::uint64_t calls_under_lock() const;

    // The image handed out by default_window_icon.
    static const shell::Image& icon();

    // ---- shell::Shell
    std::optional<shell::Window> get_window(std::string_view label) override;
    void window_show(const shell::Window&) override;
    void window_hide(const shell::Window&) override;
    void window_set_focus(const shell::Window&) override;
    void window_close(const shell::Window&) override;
    bool window_is_visible(const shell::Window&) override;
    shell::Result<shell::Window> create_window(const shell::WindowSettings&) override;
    void prevent_close(shell::WindowEvent& event) override;
    shell::Status emit_all(std::string_view event, std::string_view payload_json) override;
    shell::Status emit_to_window(std::string_view label, std::string_view event,
                                 std::string_view payload_json) override;
    std::optional<shell::TrayIcon> tray_by_id(std::string_view id) override;
    shell::Status tray_set_title(const shell::TrayIcon&, std::string_view title) override;
    shell::Result<shell::MenuEntry> create_menu_item(std::string_view id, std::string_view text,
                                                     bool enabled,
                                                     std::string_view accelerator) override;
    shell::Result<shell::MenuEntry> create_separator() override;
    shell::Result<shell::Menu> create_menu(std::vector<shell::MenuEntry> entries) override;
    shell::Result<shell::TrayIcon> create_tray_icon(shell::TrayIconSettings settings) override;
    shell::Image default_window_icon() override;
    void resolve_reply(shell::CommandCall& call, std::string json) override;
    void reject_reply(shell::CommandCall& call, std::string error_text) override;
    void exit_process(int code) override;
    std::shared_ptr<void> managed_state(std::type_index type) override;

private:
    struct WindowRec {
        std::uint64_t id = 0;
        bool visible = true;
    };

    // Both called with mu_ held.
    void record(Op op);
    std::optional<std::string> failure(std::string_view kind, std::string_view target) const;
    void check_lock();
    WindowRec* live(const shell::Window& w);

    mutable std::mutex mu_;
    std::vector<Op> ops_;
    bool keep_ = true;
    std::uint64_t op_count_ = 0;
    std::map<std::string, WindowRec, std::less<>> windows_;
    std::uint64_t next_window_id_ = 1;
    std::vector<shell::TrayIcon> trays_;
    std::vector<shell::TrayIconSettings> created_trays_;
    std::vector<shell::WindowSettings> created_windows_;
    std::map<std::pair<std::string, std::string>, std::string> failures_;
    std::shared_ptr<void> state_;
    std::optional<std::type_index> state_type_;
    std::uint64_t calls_under_lock_ = 0;
};

// A command call with its answer captured.
struct Answer {
    bool handled = false;  // handle_command returned true
    int replies = 0;       // times the call was answered
    bool ok = false;       // the last answer resolved (true) or rejected
    std::string body;      // the JSON value or the error text
};

// Runs handle_command on a call of `name` with the argument object `args`.
Answer call(shell::ShellHandle app, std::string name, std::string args = "{}");

}  // namespace verdalune::testkit
