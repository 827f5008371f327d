// The dialog plug-in's message box: a GTK message dialog over the calling
// window, answered with the label of the pressed button. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "shell/shell.h"

namespace shell::gtk {

struct MessageDialogRequest {
    std::string message;
    std::string title;
    std::string kind = "info";   // "info", "warning", "error"
    std::string buttons = "Ok";  // "Ok", "OkCancel", "YesNo", "YesNoCancel"
    std::string ok_label;        // replaces "Ok" when set
    std::string cancel_label;    // replaces "Cancel" when set
};

// Shows the dialog without blocking the loop; done gets the pressed button's
// label exactly once (a dialog closed without a button counts as its
// Cancel, else No, else Ok button). A request it cannot show is an error.
Status show_message_dialog(GtkWindow* parent, const MessageDialogRequest& request,
                           std::function<void(std::string label)> done);

}  // namespace shell::gtk
