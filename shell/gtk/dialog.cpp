/*
 * Shows a GTK message dialog without blocking and reports the label of the button that ends it.
 * show_message_dialog checks the kind and the button set, adds the buttons in order with their
 * response ids, and gives one heap Pending record to both the response handler and the destroy
 * handler. Whichever handler runs first calls finish, and finish passes a label to done only once.
 * The record is freed with the destroy handler's closure.
 */
#include "shell/gtk/dialog.h"

#include <memory>
#include <utility>
#include <vector>

#include "shell/gtk/gptr.h"
#include "shell/text.h"

namespace shell::gtk {

namespace {

// Destroying the dialog after a response also emits destroy, so answered is what keeps done to one
// call.
struct Pending {
    std::function<void(std::string)> done;
    std::vector<std::pair<int, std::string>> buttons;  // response id, label
    bool answered = false;

    void finish(int response) {
        if (answered) return;
        answered = true;
        std::string label;
        // Response ids are distinct within every button set, so at most one label matches.
        for (const auto& [id, text] : buttons) {
            if (id == response) label = text;
        }
        // Closed by the window manager, YesNoCancel gives its Cancel label, YesNo gives No, and Ok
        // gives Ok. Every set holds one of the three, so a label is always found.
        if (label.empty()) {
            // Closed without a button: the most cautious answer it offers.
            for (int fallback : {GTK_RESPONSE_CANCEL, GTK_RESPONSE_NO, GTK_RESPONSE_OK}) {
                for (const auto& [id, text] : buttons) {
                    // label.empty() keeps the first fallback found, so the outer list's order
                    // decides.
                    if (label.empty() && id == fallback) label = text;
                }
            }
        }
        done(label);
    }
};

// Destroying here emits destroy, whose finish call then returns at once because answered is set.
void on_response(GtkDialog* dialog, int response, gpointer data) {
    static_cast<Pending*>(data)->finish(response);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
    // Destroyed with its parent window before any button was pressed.
    static_cast<Pending*>(data)->finish(GTK_RESPONSE_DELETE_EVENT);
}

}  // namespace

Status show_message_dialog(GtkWindow* parent, const MessageDialogRequest& r,
                           std::function<void(std::string label)> done) {
    GtkMessageType type = GTK_MESSAGE_INFO;
    if (r.kind == "warning") {
        type = GTK_MESSAGE_WARNING;
    } else if (r.kind == "error") {
        type = GTK_MESSAGE_ERROR;
    } else if (r.kind != "info") {
        return Status::error("unknown dialog kind " + json_quote(r.kind) +
                             "; use info, warning or error");
    }
    // Empty labels fall back to the defaults; Yes and No cannot be relabelled.
    const std::string ok = r.ok_label.empty() ? "Ok" : r.ok_label;
    const std::string cancel = r.cancel_label.empty() ? "Cancel" : r.cancel_label;
    std::vector<std::pair<int, std::string>> buttons;
    if (r.buttons == "Ok") {
        buttons = {{GTK_RESPONSE_OK, ok}};
    } else if (r.buttons == "OkCancel") {
        buttons = {{GTK_RESPONSE_CANCEL, cancel}, {GTK_RESPONSE_OK, ok}};
    } else if (r.buttons == "YesNo") {
        buttons = {{GTK_RESPONSE_NO, "No"}, {GTK_RESPONSE_YES, "Yes"}};
    } else if (r.buttons == "YesNoCancel") {
        buttons = {
            {GTK_RESPONSE_CANCEL, cancel}, {GTK_RESPONSE_NO, "No"}, {GTK_RESPONSE_YES, "Yes"}};
    } else {
        return Status::error("unknown dialog buttons " + json_quote(r.buttons) +
                             "; use Ok, OkCancel, YesNo or YesNoCancel");
    }

    // "%s" keeps a % in the message from being read as a format directive. A null parent gives a
    // dialog that is not modal.
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, type,
                                               GTK_BUTTONS_NONE, "%s", r.message.c_str());
    gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
    if (!r.title.empty()) gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
    for (const auto& [id, label] : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), id);
    }
    // The last button is the default: Ok for OkCancel, Yes for YesNoCancel.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons.back().first);
    // The dialog owns the record: its handlers go, and the record with them,
    // once it is destroyed, after both have run for the last time.
    auto* pending = new_data<Pending>(std::move(done), std::move(buttons));
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), pending);
    // Only this connection frees the record, which is why the response handler is connected
    // without a free function.
    g_signal_connect_data(dialog, "destroy", G_CALLBACK(on_destroy), pending,
                          free_closure_data<Pending>, G_CONNECT_DEFAULT);
    gtk_widget_show(dialog);
    return ok_status();
}

}  // namespace shell::gtk
