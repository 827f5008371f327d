// The dialog plug-in: a page asks the user with a message dialog over its
// window.
#include <string>

#include "shell/gtk/dialog.h"
#include "shell/gtk/js_value.h"
#include "shell/gtk/plugin_call.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

void message(const Call& c) {
    MessageDialogRequest request;
    const auto text = js_member_string(c.args, "message");
    if (!text) return c.fail("\"message\" must be a string");
    request.message = *text;
    request.title = js_member_string(c.args, "title").value_or("");
    request.kind = js_member_string(c.args, "kind").value_or("info");
    request.buttons = js_member_string(c.args, "buttons").value_or("Ok");
    request.ok_label = js_member_string(c.args, "okLabel").value_or("");
    request.cancel_label = js_member_string(c.args, "cancelLabel").value_or("");
    ReplyPtr reply = c.reply;
    auto shown =
        show_message_dialog(GTK_WINDOW(c.caller.window), request,
                            [reply](std::string label) { reply->answer(true, json_quote(label)); });
    if (!shown) c.fail(shown.error_text());
}

constexpr Command<> kDialogCommands[] = {
    {"message", message},
};

}  // namespace

// The dialog plug-in has no settings of its own.
Status init_dialog_plugin(App&, JSCValue*) { return ok_status(); }

void serve_dialog(const Call& c) {
    if (const auto* command = find_named(kDialogCommands, c.command)) return command->run(c);
    c.not_supported();
}

}  // namespace shell::gtk
