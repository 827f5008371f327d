#include "shell/gtk/page_background.h"

#include <optional>
#include <string>
#include <utility>

#include "shell/gtk/webview.h"
#include "shell/gtk/window.h"

namespace shell::gtk {

namespace {

// The colour under everything the page paints: the root's background, or the
// body's when the root has none (CSS carries either to the canvas). Read in
// the shell's world.
constexpr const char* kBackgroundScript = R"JS((() => {
  for (const el of [document.documentElement, document.body]) {
    if (!el) continue;
    const colour = getComputedStyle(el).backgroundColor;
    if (colour && colour !== 'transparent' && colour !== 'rgba(0, 0, 0, 0)') return colour;
  }
  return '';
})())JS";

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
    const HeldWindow w = find_window(*ref);
    // The page may have gone with its view meanwhile.
    if (!w || w->view != WEBKIT_WEB_VIEW(source) || w->transparent) return;
    paint_page_background(*w, opaque ? std::optional<GdkRGBA>(colour) : std::nullopt);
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

}  // namespace shell::gtk
