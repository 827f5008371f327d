#include "shell/gtk/page_background.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/revival.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

// The colour under everything the page paints: the root's background, or the
// body's when the root has none (CSS carries either to the canvas). Read in a
// world of the shell's own, which the page's scripts cannot reach.
constexpr const char* kBackgroundScript = R"JS((() => {
  for (const el of [document.documentElement, document.body]) {
    if (!el) continue;
    const colour = getComputedStyle(el).backgroundColor;
    if (colour && colour !== 'transparent' && colour !== 'rgba(0, 0, 0, 0)') return colour;
  }
  return '';
})())JS";
constexpr const char* kShellWorld = "verdalune-shell";

constexpr const char* kWaitingText = "This page stopped. Click or press a key to bring it back.";

std::string css_colour(const GdkRGBA& colour) {
    return GCharPtr::adopt(gdk_rgba_to_string(&colour)).get();
}

// Without a colour, the engine's white and the theme's background.
void paint_page_background(WindowRecord& w, std::optional<GdkRGBA> colour) {
    w.background.colour = colour;
    paint_view_background(w, w.view);
    GtkStyleContext* style = gtk_widget_get_style_context(w.window);
    GObjectPtr<GtkCssProvider>& css = w.background.css;
    if (!colour) {
        if (css) gtk_style_context_remove_provider(style, GTK_STYLE_PROVIDER(css.get()));
        css.reset();
        return;
    }
    if (!css) {
        css = adopt_object(gtk_css_provider_new());
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(css.get()),
                                       GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    const std::string rule =
        "* { background-color: " + css_colour(*colour) + "; background-image: none; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
}

void on_background_read(GObject* source, GAsyncResult* result, gpointer data) {
    const auto ref = take_data<WindowRef>(data);
    const auto value = adopt_object(
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, nullptr));
    if (!value) return;
    const auto text = GCharPtr::adopt(
        jsc_value_is_string(value.get()) ? jsc_value_to_string(value.get()) : nullptr);
    GdkRGBA colour;
    // A translucent page lets the window's own background through: it stays.
    const bool opaque = text && gdk_rgba_parse(&colour, text.get()) && colour.alpha >= 1.0;
    WindowRecord* w = find_window(*ref);
    // The page may have gone with its view meanwhile.
    if (!w || w->view != WEBKIT_WEB_VIEW(source) || w->transparent) return;
    paint_page_background(*w, opaque ? std::optional<GdkRGBA>(colour) : std::nullopt);
}

// The notice's text: light on a dark page, dark on a light one; on a window
// without a known colour, white on a dark plate of its own.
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

}  // namespace

void learn_page_background(WindowRecord& w) {
    if (w.transparent) return;
    webkit_web_view_evaluate_javascript(w.view, kBackgroundScript, -1, kShellWorld, nullptr,
                                        nullptr, on_background_read,
                                        new_data<WindowRef>(ref_of(w)));
}

void paint_view_background(const WindowRecord& w, WebKitWebView* view) {
    static constexpr GdkRGBA kClear{0, 0, 0, 0};
    static constexpr GdkRGBA kEngineDefault{1, 1, 1, 1};
    const GdkRGBA* colour = w.transparent         ? &kClear
                            : w.background.colour ? &*w.background.colour
                                                  : &kEngineDefault;
    webkit_web_view_set_background_color(view, colour);
}

void show_waiting_notice(WindowRecord& w) {
    if (w.background.notice) return;
    GtkWidget* label = gtk_label_new(kWaitingText);
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
    gtk_widget_set_halign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(label, GTK_ALIGN_CENTER);
    gtk_widget_set_margin_start(label, 8);
    gtk_widget_set_margin_end(label, 8);
    const auto css = adopt_object(gtk_css_provider_new());
    gtk_css_provider_load_from_data(css.get(), notice_css(w).c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(label),
                                   GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1);
    // Catches the press that brings the page back, over the whole window;
    // draws nothing of its own, so the window's background shows around the line.
    GtkWidget* notice = gtk_event_box_new();
    gtk_event_box_set_visible_window(GTK_EVENT_BOX(notice), FALSE);
    gtk_container_add(GTK_CONTAINER(notice), label);
    gtk_overlay_add_overlay(GTK_OVERLAY(gtk_widget_get_parent(GTK_WIDGET(w.view))), notice);
    gtk_widget_show_all(notice);
    w.background.notice = notice;
    connect_person(w, notice);
}

void hide_waiting_notice(WindowRecord& w) {
    if (!w.background.notice) return;
    gtk_widget_destroy(std::exchange(w.background.notice, nullptr));
}

}  // namespace shell::gtk
