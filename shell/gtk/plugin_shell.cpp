// The shell plug-in: a page opens a web, mail or phone address with the
// user's default handler, outside the program; nothing else leaves it.
#include <optional>
#include <string>
#include <string_view>

#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"

namespace shell::gtk {

namespace {

bool openable(std::string_view uri) {
    GUri* parsed = g_uri_parse(std::string(uri).c_str(), G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    gchar* lower = g_ascii_strdown(g_uri_get_scheme(parsed), -1);
    const std::string scheme = lower;
    g_free(lower);
    const char* host = g_uri_get_host(parsed);
    bool ok = false;
    if (scheme == "http" || scheme == "https") {
        ok = host && *host;
    } else if (scheme == "mailto" || scheme == "tel") {
        ok = *g_uri_get_path(parsed) != '\0';
    }
    g_uri_unref(parsed);
    return ok;
}

void open(const Call& c) {
    if (!c.app.plugins.shell_open) return c.fail("opening addresses is not enabled");
    const auto path = js_member_string(c.args, "path");
    if (!path) return c.fail("\"path\" must be a string");
    if (js_member(c.args, "with")) return c.fail("opening with a named program is not supported");
    if (!openable(*path)) return c.fail("only http, https, mailto and tel addresses can be opened");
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
    if (const auto* command = find_named(kShellCommands, c.command)) return command->run(c);
    c.not_supported();
}

}  // namespace shell::gtk
