// The "app" group: what a page may learn about the program.
#include <string_view>

#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

constexpr std::string_view kShellVersion = "0.1.0";

void name(const Call& c) {
    const AppContext& ctx = c.app.context;
    // An empty package name falls back to the configured product name.
    c.ok(json_quote(ctx.package_info.name.empty() ? ctx.config.product_name
                                                  : ctx.package_info.name));
}

void version(const Call& c) { c.ok(json_quote(c.app.context.config.version)); }

void identifier(const Call& c) { c.ok(json_quote(c.app.context.config.identifier)); }

// The shell's own version is fixed here and does not come from the configuration.
void shell_version(const Call& c) { c.ok(json_quote(kShellVersion)); }

constexpr Command<> kAppCommands[] = {
    {"name", name},
    {"version", version},
    {"identifier", identifier},
    {"shell_version", shell_version},
};

}  // namespace

void serve_app(const Call& c) {
    // A command is looked up by name; an unknown one is still answered, as not supported.
    if (const auto* command = find_named(kAppCommands, c.command)) return command->run(c);
    c.not_supported();
}

}  // namespace shell::gtk
