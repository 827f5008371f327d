// A window whose page its web process took down with it: a person's press or
// key brings the page back at once, whatever retry waits; meanwhile the
// window shows the page's own background; and the windows that shared one web
// process before the crash share one again after it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "crash_fixture.h"
#include "harness.h"
#include "src/ticker.h"
#include "tests/support/processes.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

class DeadWindow : public CrashingPages {
protected:
    GtkWidget* window(const std::string& label) { return t->record(label)->window; }

    // The window's centre on the root window.
    std::pair<int, int> centre(const std::string& label) {
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(window(label)), &x, &y);
        return {x + gtk_widget_get_allocated_width(window(label)) / 2,
                y + gtk_widget_get_allocated_height(window(label)) / 2};
    }

    // The colour the X server holds at the window's centre, as #rrggbb.
    std::string colour_at_centre(const std::string& label) {
        GtkWidget* w = window(label);
        return colour_at(label, gtk_widget_get_allocated_width(w) / 2,
                         gtk_widget_get_allocated_height(w) / 2);
    }

    std::string colour_at(const std::string& label, int x, int y) {
        GtkWidget* w = window(label);
        GdkPixbuf* pixel = gdk_pixbuf_get_from_window(gtk_widget_get_window(w), x, y, 1, 1);
        if (!pixel) return "(none)";
        const guchar* p = gdk_pixbuf_get_pixels(pixel);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", p[0], p[1], p[2]);
        g_object_unref(pixel);
        return text;
    }

public:
    void press_centre(const std::string& label) {
        const auto [x, y] = centre(label);
        pointer_to(x, y);
        primary_button(true);
        primary_button(false);
    }

    void type_f5(const std::string& label) {
        give_focus(window(label));
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window(label))); }));
        key_chord({GDK_KEY_F5});
    }

protected:
    // What the theme paints under a window's contents, as #rrggbb.
    static std::string theme_background() {
        GtkWidget* plain = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GdkRGBA* colour = nullptr;
        gtk_style_context_get(gtk_widget_get_style_context(plain), GTK_STATE_FLAG_NORMAL,
                              GTK_STYLE_PROPERTY_BACKGROUND_COLOR, &colour, nullptr);
        char text[8];
        std::snprintf(text, sizeof text, "#%02x%02x%02x", channel(colour->red),
                      channel(colour->green), channel(colour->blue));
        gdk_rgba_free(colour);
        gtk_widget_destroy(plain);
        return text;
    }

    static unsigned channel(double value) { return static_cast<unsigned>(value * 255.0 + 0.5); }
};

// However long the retry would wait, a person's press or key in the window
// gets the page back now; a press on a page that is there reloads nothing.
TEST_F(DeadWindow, APressOrAKeyBringsALostPageBackAtOnce) {
    struct Case {
        const char* what;
        void (DeadWindow::*act)(const std::string&);
    };
    const Case cases[] = {
        {"primary press", &DeadWindow::press_centre},
        {"F5", &DeadWindow::type_f5},
    };
    open_listening("main", "index.html");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window("main")); }));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(crash_until_reloads_stop("main"));
        (this->*c.act)("main");
        EXPECT_TRUE(back_and_answering("main")) << "the window stayed without its page";
        EXPECT_TRUE(time.pending.empty()) << "a retry waits for a page that is back";

        // Back and well: a press is the page's alone.
        ASSERT_EQ(run_js(t->view("main"),
                         "window.__downs = 0;"
                         "addEventListener('mousedown', () => window.__downs++); return true;"),
                  "true");
        mark("main");
        press_centre("main");
        ASSERT_TRUE(
            pump_until([&] { return run_js(t->view("main"), "return window.__downs;") == "1"; }));
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        EXPECT_EQ(run_js(t->view("main"), "return window.__marker ?? null;"), "1")
            << "a healthy page was loaded again";
        // The next case's crashes start a spell of their own.
        time.advance(std::chrono::minutes(2));
    }
}

// A view without its web process paints nothing: what shows is the window's
// own background, which is the page's, not the theme's light grey. A page
// whose background lets what is under it show gives the window none: the
// theme's stays. Looked at near a corner, away from the notice in the middle.
TEST_F(DeadWindow, AWindowWithoutItsPageShowsThePagesBackground) {
    struct Case {
        const char* page;
        const char* shown_loaded;  // while the page is there, where known
        std::string shown_gone;    // while it is gone
    };
    const Case cases[] = {
        {"index.html", kPageBackground, kPageBackground},
        {"translucent.html", nullptr, theme_background()},
    };
    const auto corner = [&] { return colour_at("main", 4, 4); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        open_listening("main", c.page);
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window("main")); }));
        if (c.shown_loaded) {
            ASSERT_TRUE(pump_until([&] { return corner() == c.shown_loaded; }));
        }
        ASSERT_NO_FATAL_FAILURE(crash_until_reloads_stop("main"));
        // Until the window is drawn again, the X server keeps the last frame.
        gtk_widget_queue_draw(window("main"));
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        EXPECT_TRUE(pump_until(
            [&] {
                gtk_widget_queue_draw(window("main"));
                return corner() == c.shown_gone;
            },
            5s))
            << corner() << " instead of " << c.shown_gone;
        shell::gtk::destroy_window(*t->record("main"));
        ASSERT_TRUE(pump_until([&] { return !t->record("main"); }));
        // The next case's crashes start a spell of their own.
        time.advance(std::chrono::minutes(2));
    }
}

// From the crash until the page loaded again has finished, every frame of the
// window is the page's colour: no theme grey while the view has no web
// process, no engine white before the new document paints its own.
TEST_F(DeadWindow, APageLoadingAgainAfterACrashShowsOnlyItsBackground) {
    open_listening("main", "index.html");
    ASSERT_TRUE(pump_until([&] { return colour_at_centre("main") == kPageBackground; }));
    bool finished = false;
    WebKitWebView* view = t->view("main");
    const gulong watch = g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer done) {
            if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(done) = true;
        }),
        &finished);
    std::map<std::string, int> frames;  // colour at the centre -> times seen
    mark("main");
    kill_web_processes();
    ASSERT_TRUE(pump_until([&] {
        gtk_widget_queue_draw(window("main"));
        ++frames[colour_at_centre("main")];
        return finished;
    }));
    g_signal_handler_disconnect(view, watch);
    EXPECT_TRUE(back_and_answering("main"));
    std::string seen;
    for (const auto& [colour, times] : frames) seen += colour + " x" + std::to_string(times) + " ";
    EXPECT_EQ(frames.size(), 1u) << seen;
    EXPECT_TRUE(frames.contains(kPageBackground)) << seen;
}

// One web process for every window, before a crash and after it (twice: the
// views made after the first crash are watched as the first ones were), and
// every page back with its bridge and its subscriptions. The later windows
// get new views in the process of the first one's, which keeps its view; the
// new view keeps the window's size and its keys, and the old one is freed.
TEST_F(DeadWindow, AfterACrashTheWindowsShareOneWebProcessAgain) {
    // Only the processes this test starts count.
    const std::set<pid_t> before = web_processes();
    const auto started_here = [&] { return web_processes_since(before).size(); };
    const char* labels[] = {"main", "mini", "eye"};
    open_listening("main", "index.html");
    // The pill's size, which its view asks for: the window takes its size
    // from its content.
    open_listening("mini", "mini.html", [](shell::WindowSettings& s) {
        s.width = 200;
        s.height = 80;
        s.resizable = false;
    });
    open_listening("eye", "index.html");
    const auto pill_size = [&] {
        const XState x = observe(window("mini"));
        return std::to_string(x.width) + " x " + std::to_string(x.height);
    };
    ASSERT_EQ(pill_size(), "200 x 80");
    ASSERT_EQ(started_here(), 1u);
    ASSERT_EQ(invoke(t->view("main"), "start"), R"({"ok":null})");
    // A key typed in the window, once the window has the keyboard, reaches
    // its page.
    const auto keys_reach = [&](const std::string& label) {
        WebKitWebView* view = t->view(label);
        if (run_js(view,
                   "window.__keys = 0; addEventListener('keydown', () => window.__keys++);"
                   "return true;") != "true") {
            return false;
        }
        give_focus(window(label));
        if (!pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window(label))); })) {
            return false;
        }
        key_chord({GDK_KEY_a});
        return pump_until([&] { return run_js(view, "return window.__keys;") == "1"; });
    };
    for (const char* label : labels) ASSERT_TRUE(keys_reach(label)) << label;
    for (int crash = 1; crash <= 2; ++crash) {
        SCOPED_TRACE(crash);
        for (const char* label : labels) mark(label);
        g_object_set_data(G_OBJECT(t->view("main")), "vl-test-before-crash", GINT_TO_POINTER(1));
        const std::shared_ptr<bool> replaced[] = {watch_finalised(t->view("mini")),
                                                  watch_finalised(t->view("eye"))};
        kill_web_processes();
        ASSERT_TRUE(pump_until([&] {
            return back_and_answering("main") && back_and_answering("mini") &&
                   back_and_answering("eye");
        })) << "a window stayed without its page";
        EXPECT_TRUE(pump_until([&] { return started_here() == 1u; }))
            << started_here() << " web processes";
        EXPECT_TRUE(pump_until([&] { return *replaced[0] && *replaced[1]; }))
            << "a view the crash replaced is still held (mini " << *replaced[0] << ", eye "
            << *replaced[1] << ")";
        EXPECT_EQ(pill_size(), "200 x 80");
        for (const char* label : labels) EXPECT_TRUE(keys_reach(label)) << label;
        for (const char* label : labels) {
            ASSERT_EQ(run_js(t->view(label), "await window.__listening; return true;"), "true");
        }
        // The oldest window kept its view.
        EXPECT_TRUE(g_object_get_data(G_OBJECT(t->view("main")), "vl-test-before-crash"))
            << "main was given a new view";
        verdalune::tick_once(t->handle());
        const std::string now = std::to_string(record().secs_remaining);
        EXPECT_TRUE(pump_until([&] {
            return last_update("main") == now && last_update("mini") == now &&
                   last_update("eye") == now;
        })) << "an event did not reach a page";
    }

    // The new views take a person's input as the first ones did: a press is
    // held for moving the window, and the engine's menu stays away.
    const std::set<unsigned long> popups = shown_popups();
    for (const char* label : labels) {
        SCOPED_TRACE(label);
        gdk_window_raise(gtk_widget_get_window(window(label)));
        WebKitWebView* view = t->view(label);
        ASSERT_EQ(run_js(view,
                         "window.__asked = 0;"
                         "addEventListener('contextmenu', () => window.__asked++); return true;"),
                  "true");
        const auto [x, y] = centre(label);
        pointer_to(x, y);
        primary_button(true);
        EXPECT_TRUE(pump_until([&] { return t->record(label)->press.down; }))
            << "the press was not seen";
        primary_button(false);
        pointer_button(3, true);
        pointer_button(3, false);
        ASSERT_TRUE(pump_until([&] { return run_js(view, "return window.__asked;") == "1"; }));
        EXPECT_EQ(shown_popups(), popups) << "the engine's menu opened";
        if (shown_popups() != popups) key_chord({GDK_KEY_Escape});
    }
}

}  // namespace
}  // namespace verdalune::testkit
