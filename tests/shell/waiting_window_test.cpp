// A window whose page waits for its retry after crashes shows no picture of
// the dead page (its clock would stand still while the program counts on):
// only the page's background and the shell's one line saying that a press or
// a key brings the page back. The line goes when the page is back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "crash_fixture.h"
#include "harness.h"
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

}  // namespace
}  // namespace verdalune::testkit
