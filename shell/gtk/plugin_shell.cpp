// The shell plug-in: a page opens a web, mail or phone address with the
// user's default handler, outside the program; nothing else leaves it.
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"
#include "shell/links.h"

namespace shell::gtk {

namespace {

constexpr std::string_view kOpenSchemes[] = {"http", "https", "mailto", "tel"};

// The checks run in a fixed order, and each one fails the call synchronously before anything is
// launched: the "open" setting, a string path, no "with" member, an allowed scheme, then a
// launcher. Only after all of them pass does the launch start. Its callback answers null, or the
// launcher's error prefixed with the command name.
void open(const Call& c) {
    if (!c.app.plugins.shell_open) return c.fail("opening addresses is not enabled");
    const auto path = js_member_string(c.args, "path");
    if (!path) return c.fail("\"path\" must be a string");
    // A "with" member that is present is refused whatever its value, so a page cannot choose the
    // program.
    if (js_member(c.args, "with")) return c.fail("opening with a named program is not supported");
    if (!opens_outside(*path, kOpenSchemes))
        return c.fail("only http, https, mailto and tel addresses can be opened");
    if (!c.app.seams.launch_uri) return c.fail("no default handler is available");
    ReplyPtr reply = c.reply;
    const std::string name = c.name;
    c.app.seams.launch_uri(*path, [reply, name](std::optional<std::string> error) {
        if (error) {
            reply->answer(false, "Command " + name + ": " + *error);
        } else {
            reply->answer(true, "null");
        }
    });
}

constexpr Command<> kShellCommands[] = {
    {"open", open},
};

}  // namespace

// Without an "open" member, shell_open keeps whatever value it already had. A value that is not a
// boolean stops initialisation with an error.
Status init_shell_plugin(App& app, JSCValue* settings) {
    if (auto setting = js_member(settings, "open")) {
        if (!jsc_value_is_boolean(setting.get())) {
            return Status::error("the shell plug-in's \"open\" setting must be true or false");
        }
        app.plugins.shell_open = jsc_value_to_boolean(setting.get()) != FALSE;
    }
    return ok_status();
}

void serve_shell(const Call& c) {
    // The table has one entry, so every command other than "open" is answered as not supported.
    if (const auto* command = find_named(kShellCommands, c.command)) return command->run(c);
    c.not_supported();
}

}  // namespace shell::gtk
