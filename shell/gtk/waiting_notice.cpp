#include "shell/gtk/waiting_notice.h"

#include <algorithm>
#include <string>
#include <utility>

#include "shell/gtk/revival.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

constexpr const char* kWaitingText = "This page stopped. Click or press a key to bring it back.";
// For a window too small for the whole line (the mini pill).
constexpr const char* kShortWaitingText = "Page stopped. Click to bring it back.";
constexpr int kMargin = 8;

// The text: light on a dark page, dark on a light one; on a window without a
// known colour, white on a dark plate of its own.
std::string notice_css(const WindowRecord& w) {
    if (!w.background.colour) {
        return "label { color: #ffffff; background-color: rgba(0, 0, 0, 0.75); "
               "border-radius: 6px; padding: 6px 10px; }";
    }
    const GdkRGBA& c = *w.background.colour;
    const double luminance = 0.2126 * c.red + 0.7152 * c.green + 0.0722 * c.blue;
    return std::string("label { color: ") + (luminance < 0.5 ? "#e6e6e6" : "#1e1e1e") +
           "; background-color: transparent; }";
}

// The label as wide as the window leaves it, so that its height is that of
// its text wrapped to that width: the overlay gives a child at least its
// minimum size, which for a wrapping label of no set width is one word a line.
// Where the whole line does not fit the window, the short one.
GtkWidget* new_label(const WindowRecord& w) {
    GtkWidget* label = gtk_label_new(kWaitingText);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    const auto css = adopt_object(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), notice_css(w).c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    int width = 0;
    int height = 0;
    gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
    gtk_widget_set_size_request(label, std::max(width - 2 * kMargin, 1), -1);
    // Measured shown: a hidden widget asks for no room.
    gtk_widget_show(label);
    int needed = 0;
    gtk_widget_get_preferred_height_for_width(label, width - 2 * kMargin, &needed, nullptr);
    if (needed > height - 2 * kMargin) gtk_label_set_text(GTK_LABEL(label), kShortWaitingText);
    return label;
}

}  // namespace

void show_waiting_notice(WindowRecord& w) {
    if (w.crash.notice) return;
    // Catches the press that brings the page back, over the whole window;
    // draws nothing of its own, so the window's background shows around the line.
    GtkWidget* notice = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(notice), FALSE);
    gtk_container_set_border_width(GTK_CONTAINER(notice), kMargin);
    gtk_container_add(GTK_CONTAINER(notice), new_label(w));
    gtk_overlay_add_overlay(GTK_OVERLAY(w.overlay), notice);
    gtk_widget_show_all(notice);
    w.crash.notice = notice;
    connect_person(w, notice);
}

void hide_waiting_notice(WindowRecord& w) {
    if (!w.crash.notice) return;
    gtk_widget_destroy(std::exchange(w.crash.notice, nullptr));
}

}  // namespace shell::gtk
