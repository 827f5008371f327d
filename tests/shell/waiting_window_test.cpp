// A window whose page waits for its retry after crashes shows no picture of
// the dead page (its clock would stand still while the program counts on):
// only the page's background and the shell's one line saying that a press or
// a key brings the page back. The line goes when the page is back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "crash_fixture.h"
#include "harness.h"
#include "shell/gtk/waiting_notice.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

using namespace std::chrono_literals;

// What a grab of the whole window holds.
struct Grab {
    int page_pixels = 0;   // of the page's own drawing (the block below)
    int light_pixels = 0;  // of light text: the dark page draws none
    int pixels = 0;
};

Grab grab(GtkWidget* window) {
    Grab g;
    const int width = gtk_widget_get_allocated_width(window);
    const int height = gtk_widget_get_allocated_height(window);
    const auto shot = shell::gtk::adopt_object(
        gdk_pixbuf_get_from_window(gtk_widget_get_window(window), 0, 0, width, height));
    if (!shot) return g;
    const int stride = gdk_pixbuf_get_rowstride(shot.get());
    const int channels = gdk_pixbuf_get_n_channels(shot.get());
    const guchar* pixels = gdk_pixbuf_get_pixels(shot.get());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const guchar* p = pixels + y * stride + x * channels;
            ++g.pixels;
            if (p[0] > 200 && p[1] < 60 && p[2] > 200) ++g.page_pixels;
            if (p[0] > 160 && p[1] > 160 && p[2] > 160) ++g.light_pixels;
        }
    }
    return g;
}

class WaitingWindow : public CrashingPages {
protected:
    GtkWidget* window(const std::string& label) { return t->record(label)->window; }

    // The notice's text, and where its drawing leaves the window or its own
    // room (GTK clips a label to its allocation); empty when it is wholly
    // inside both.
    std::string notice_text_outside(const std::string& label) {
        GtkWidget* notice = t->record(label)->crash.notice;
        if (!notice) return "no notice";
        GtkWidget* line = gtk_bin_get_child(GTK_BIN(notice));
        if (!GTK_IS_LABEL(line)) return "no line";
        PangoRectangle ink;
        pango_layout_get_pixel_extents(gtk_label_get_layout(GTK_LABEL(line)), &ink, nullptr);
        // The layout's place in the label's drawing window, and that window's
        // in the toplevel's.
        int x = 0;
        int y = 0;
        gtk_label_get_layout_offsets(GTK_LABEL(line), &x, &y);
        int drawn_x = 0;
        int drawn_y = 0;
        int top_x = 0;
        int top_y = 0;
        gdk_window_get_origin(gtk_widget_get_window(line), &drawn_x, &drawn_y);
        gdk_window_get_origin(gtk_widget_get_window(window(label)), &top_x, &top_y);
        x += drawn_x - top_x + ink.x;
        y += drawn_y - top_y + ink.y;
        std::string out;
        const int width = gtk_widget_get_allocated_width(window(label));
        const int height = gtk_widget_get_allocated_height(window(label));
        if (x < 0 || y < 0 || x + ink.width > width || y + ink.height > height) {
            out += "drawn at " + std::to_string(x) + "," + std::to_string(y) + " " +
                   std::to_string(ink.width) + "x" + std::to_string(ink.height) + " in " +
                   std::to_string(width) + "x" + std::to_string(height) + "; ";
        }
        int needed = 0;
        gtk_widget_get_preferred_height_for_width(line, gtk_widget_get_allocated_width(line),
                                                  &needed, nullptr);
        if (needed > gtk_widget_get_allocated_height(line)) {
            out += "needs " + std::to_string(needed) + " px of " +
                   std::to_string(gtk_widget_get_allocated_height(line));
        }
        return out;
    }

    std::string notice_text(const std::string& label) {
        GtkWidget* notice = t->record(label)->crash.notice;
        return notice ? gtk_label_get_text(GTK_LABEL(gtk_bin_get_child(GTK_BIN(notice)))) : "";
    }

    // The page draws a magenta block over half of itself, which the X server
    // shows.
    void draw_block(const std::string& label) {
        ASSERT_EQ(run_js(t->view(label),
                         "const d = document.createElement('div');"
                         "d.style.cssText = 'position:fixed;left:0;top:0;right:0;height:50%;"
                         "background:#ff00ff';"
                         "document.body.append(d); return true;"),
                  "true");
        ASSERT_TRUE(pump_until([&] { return grab(window(label)).page_pixels > 0; }))
            << "the page's block never showed";
    }
};

TEST_F(WaitingWindow, AWaitingWindowShowsTheShellsLineAndNoneOfTheDeadPage) {
    open_listening("main", "index.html");
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window("main")); }));
    // The quick reloads of this spell are spent: the next crash waits.
    t->app->crashes.quick_reloads = 3;
    t->app->crashes.last_us = time.now_us;
    ASSERT_NO_FATAL_FAILURE(draw_block("main"));
    ASSERT_FALSE(crash_and_see("main")) << "the crash was reloaded at once";
    ASSERT_EQ(time.pending.size(), 1u) << "no retry waits";

    // Nothing here asks the window to draw: until the shell does, the X
    // server keeps the dead page's last frame.
    Grab waiting;
    EXPECT_TRUE(pump_until(
        [&] {
            waiting = grab(window("main"));
            return waiting.page_pixels == 0 && waiting.light_pixels > 0;
        },
        5s))
        << "while the page waits: " << waiting.page_pixels << " of its pixels, "
        << waiting.light_pixels << " of the line's";
    // Text, not a plate: the rest is the page's background.
    EXPECT_LT(waiting.light_pixels, waiting.pixels / 10);

    // Back at a key: the line goes, and the page draws again.
    give_focus(window("main"));
    ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window("main"))); }));
    key_chord({GDK_KEY_space});
    ASSERT_TRUE(back_and_answering("main"));
    ASSERT_NO_FATAL_FAILURE(draw_block("main"));
    EXPECT_EQ(grab(window("main")).light_pixels, 0) << "the line stayed over the page";
}

// Every window the crash took waits, and each says so, the mini pill too:
// on the pill (200 x 80) the notice's text is drawn whole, inside the window.
TEST_F(WaitingWindow, EveryWaitingWindowShowsTheLineWholeThePillToo) {
    open_listening("main", "index.html");
    open_listening("mini", "mini.html", [](shell::WindowSettings& s) {
        s.width = 200;
        s.height = 80;
        s.resizable = false;
        s.decorations = false;
        s.transparent = true;
        // Beside main: with no window manager here, windows would overlap.
        s.x = 400;
        s.y = 20;
    });
    const char* labels[] = {"main", "mini"};
    for (const char* label : labels) {
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window(label)); })) << label;
        ASSERT_NO_FATAL_FAILURE(draw_block(label));
    }
    t->app->crashes.quick_reloads = 3;
    t->app->crashes.last_us = time.now_us;
    kill_web_processes();
    ASSERT_TRUE(pump_until([&] {
        return t->record("main")->crash.gone && t->record("mini")->crash.gone;
    })) << "a window did not hear of the crash";
    ASSERT_EQ(time.pending.size(), 1u) << "no retry waits";

    for (const char* label : labels) {
        SCOPED_TRACE(label);
        Grab waiting;
        EXPECT_TRUE(pump_until(
            [&] {
                waiting = grab(window(label));
                return waiting.page_pixels == 0 && waiting.light_pixels > 0;
            },
            5s))
            << waiting.page_pixels << " of the dead page's pixels, " << waiting.light_pixels
            << " of the line's";
    }

    // The pill's line: every line of its text within the window.
    EXPECT_EQ(notice_text_outside("mini"), "");
}

// A window too small for the whole line gets the short one, drawn whole: the
// pill takes the whole line on its dark plate, a pill a little lower does not.
TEST_F(WaitingWindow, AWindowTooSmallForTheLineGetsTheShortOne) {
    struct Case {
        int height;
        const char* text;
    };
    const Case cases[] = {
        {80, "This page stopped. Click or press a key to bring it back."},
        {70, "Page stopped. Click to bring it back."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("200 x " + std::to_string(c.height));
        open_listening("mini", "mini.html", [&](shell::WindowSettings& s) {
            s.width = 200;
            s.height = c.height;
            s.resizable = false;
            s.decorations = false;
            s.transparent = true;
        });
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window("mini")); }));
        shell::gtk::show_waiting_notice(*t->record("mini"));
        // Drawn: placed, with its size.
        ASSERT_TRUE(pump_until([&] {
            GtkWidget* notice = t->record("mini")->crash.notice;
            return gtk_widget_get_mapped(notice) && gtk_widget_get_allocated_height(notice) > 1;
        }));
        EXPECT_EQ(notice_text("mini"), c.text);
        EXPECT_EQ(notice_text_outside("mini"), "");
        shell::gtk::destroy_window(*t->record("mini"));
        ASSERT_TRUE(pump_until([&] { return !t->record("mini"); }));
    }
}

}  // namespace
}  // namespace verdalune::testkit
