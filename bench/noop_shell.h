// A Shell that answers at once and keeps nothing, so that a benchmark of the
// core measures the core: windows "main" (and optionally "mini") exist, one
// tray icon exists, every send succeeds and every reply is dropped.
#pragma once

#include <memory>
#include <string>

#include "shell/shell.h"
#include "src/state.h"

namespace verdalune::bench {

// Windows have fixed ids (main 1, mini 2, any created window 3), every send and reply only adds
// its byte length to bytes_sent, and every lookup or creation succeeds except get_window for other
// labels.
class NoopShell final : public shell::Shell {
public:
    // mini_visible decides whether get_window finds "mini", letting a benchmark choose whether the
    // core also sees the mini window.
    explicit NoopShell(std::shared_ptr<State> state, bool mini_visible = false)
        : state_(std::move(state)), mini_visible_(mini_visible) {}

    std::size_t bytes_sent = 0;  // read by the benchmark so the sends are not optimised away

    std::optional<shell::Window> get_window(std::string_view label) override {
        if (label == "main") return shell::Window{"main", 1};
        if (label == "mini" && mini_visible_) return shell::Window{"mini", 2};
        return std::nullopt;
    }
    void window_show(const shell::Window&) override {}
    void window_hide(const shell::Window&) override {}
    void window_set_focus(const shell::Window&) override {}
    void window_close(const shell::Window&) override {}
    // Every window counts as visible, whatever show or hide was called.
    bool window_is_visible(const shell::Window&) override { return true; }
    // Every created window gets id 3, whatever its label, and is not added to what get_window
    // finds.
    shell::Result<shell::Window> create_window(const shell::WindowSettings& s) override {
        return shell::Window{s.label, 3};
    }
    // Only sets the flag; there is no window to keep open.
    void prevent_close(shell::WindowEvent& event) override { event.close_prevented = true; }
    shell::Status emit_all(std::string_view, std::string_view payload) override {
        bytes_sent += payload.size();
        return shell::ok_status();
    }
    shell::Status emit_to_window(std::string_view, std::string_view,
                                 std::string_view payload) override {
        bytes_sent += payload.size();
        return shell::ok_status();
    }
    // Any id has a tray icon, so tray updates from the core always go through.
    std::optional<shell::TrayIcon> tray_by_id(std::string_view id) override {
        return shell::TrayIcon{std::string(id), 0};
    }
    shell::Status tray_set_title(const shell::TrayIcon&, std::string_view title) override {
        bytes_sent += title.size();
        return shell::ok_status();
    }
    // The last argument is ignored.
    shell::Result<shell::MenuEntry> create_menu_item(std::string_view id, std::string_view text,
                                                     bool enabled, std::string_view) override {
        return shell::MenuEntry{
            shell::MenuEntry::Kind::item, std::string(id), std::string(text), enabled, {}};
    }
    shell::Result<shell::MenuEntry> create_separator() override {
        return shell::MenuEntry{shell::MenuEntry::Kind::separator, {}, {}, true, {}};
    }
    shell::Result<shell::Menu> create_menu(std::vector<shell::MenuEntry> entries) override {
        return shell::Menu{std::move(entries)};
    }
    shell::Result<shell::TrayIcon> create_tray_icon(shell::TrayIconSettings s) override {
        return shell::TrayIcon{s.id, 1};
    }
    shell::Image default_window_icon() override { return {}; }
    // Replies are counted and dropped, so a command's result never reaches anyone.
    void resolve_reply(shell::CommandCall&, std::string json) override {
        bytes_sent += json.size();
    }
    void reject_reply(shell::CommandCall&, std::string text) override { bytes_sent += text.size(); }
    // Does nothing, so a core path that exits the process leaves the benchmark running.
    void exit_process(int) override {}
    // The same State is returned for every type index, whatever type is asked for.
    std::shared_ptr<void> managed_state(std::type_index) override { return state_; }

private:
    std::shared_ptr<State> state_;
    bool mini_visible_;
};

}  // namespace verdalune::bench
