// The Shell the core talks to, on top of the GTK backend. Every operation may
// be called from any thread; GTK work happens on the main thread only.
#pragma once

#include <memory>

#include "shell/gtk/app.h"
#include "shell/shell.h"

namespace shell::gtk {

class GtkShell final : public Shell {
public:
    explicit GtkShell(App& app) : app_(app) {}

    std::optional<Window> get_window(std::string_view label) override;
    void window_show(const Window&) override;
    void window_hide(const Window&) override;
    void window_set_focus(const Window&) override;
    void window_close(const Window&) override;
    bool window_is_visible(const Window&) override;
    Result<Window> create_window(const WindowSettings&) override;
    void prevent_close(WindowEvent& event) override;

    Status emit_all(std::string_view event, std::string_view payload_json) override;
    Status emit_to_window(std::string_view label, std::string_view event,
                          std::string_view payload_json) override;

    std::optional<TrayIcon> tray_by_id(std::string_view id) override;
    Status tray_set_title(const TrayIcon&, std::string_view title) override;
    Result<MenuEntry> create_menu_item(std::string_view id, std::string_view text, bool enabled,
                                       std::string_view accelerator) override;
    Result<MenuEntry> create_separator() override;
    Result<Menu> create_menu(std::vector<MenuEntry> entries) override;
    Result<TrayIcon> create_tray_icon(TrayIconSettings settings) override;
    Image default_window_icon() override;

    void resolve_reply(CommandCall& call, std::string json) override;
    void reject_reply(CommandCall& call, std::string error_text) override;

    void exit_process(int code) override;
    std::shared_ptr<void> managed_state(std::type_index type) override;

private:
    // Runs fn on the main thread with the application, if it still exists.
    void on_main(std::function<void(App&)> fn);

    App& app_;
};

// Adds a tray icon on the main thread and records it in the registry.
Result<TrayIcon> add_tray_icon(App& app, TrayIconSettings settings);

}  // namespace shell::gtk
