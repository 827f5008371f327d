// A program on the real backend whose one tray icon has a menu with "Quit",
// which ends it through the shell with code 0, as the timer's own menu does.
// Any other way out ends it with another code. Driven by tray_test.cpp.
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "shell/app_context.h"
#include "shell/gtk/backend.h"

namespace {

shell::Status add_icon(shell::ShellHandle app) {
    auto quit = app->create_menu_item("quit", "Quit", true, "");
    if (!quit) return shell::Status::error(quit.error_text());
    auto menu = app->create_menu({std::move(quit.value())});
    if (!menu) return shell::Status::error(menu.error_text());

    // The image only views its pixels, so they must outlive the call. Large:
    // one copy of the picture fills a socket's send buffer, as a test needs.
    const std::vector<std::uint8_t> pixels(256 * 256 * 4, 0x80);
    shell::TrayIconSettings settings;
    settings.id = "quitting";
    settings.tooltip = "Quitting";
    settings.icon = shell::Image{pixels, 256, 256};
    settings.menu = std::move(menu.value());
    settings.on_menu = [](shell::ShellHandle handle, const shell::MenuEvent& event) {
        if (event.id == "quit") handle->exit_process(0);
    };
    auto icon = app->create_tray_icon(std::move(settings));
    if (!icon) return shell::Status::error(icon.error_text());
    return shell::ok_status();
}

}  // namespace

int main() {
    shell::AppBuilder builder;
    builder.setup_hook = add_icon;
    shell::AppContext context;
    context.config.product_name = "Quitting";
    const auto status = shell::gtk::backend().run_app(std::move(builder), std::move(context));
    std::fprintf(stderr, "run_app returned: %s\n",
                 status.ok() ? "ok" : status.error_text().c_str());
    return 2;
}
