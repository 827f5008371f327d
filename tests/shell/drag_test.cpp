// Drag regions from the page's style text: a primary press on the pill moves
// the window, a press on its no-drag button is a click for the page.
#include <gtest/gtest.h>

#include "harness.h"
#include "src/windows.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

int clicks(WebKitWebView* view) {
    auto out = run_js(view, "return window.clicks;");
    return out ? std::stoi(*out) : -1;
}

TEST(Drag, APressInADragRegionMovesTheWindowAndANoDragPressReachesThePage) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    t->open("mini", "mini.html", [](shell::WindowSettings& s) { s = mini_window_settings(); });
    GtkWidget* window = t->record("mini")->window;
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    WebKitWebView* view = t->view("mini");

    struct Case {
        const char* what;
        int x, y;   // inside the window
        bool held;  // the button stays down until the move starts
    };
    const Case cases[] = {
        {"pill background", 30, 60, true},
        {"text inside the pill", 15, 12, true},
        {"no-drag button", 155, 40, false},
        // Released before the page's message arrives: a move started now
        // would drag the window with no button held.
        {"pill, released at once", 30, 60, false},
        {"no-drag button again", 155, 40, false},
    };
    std::size_t moves = 0;
    int page_clicks = 0;
    for (const Case& c : cases) {
        pointer_to(20 + c.x, 20 + c.y);
        primary_button(true);
        if (c.held) {
            ++moves;
            ASSERT_TRUE(pump_until([&] { return t->drags.size() == moves; })) << c.what;
            primary_button(false);
            EXPECT_EQ(t->drags.back().button, 1) << c.what;
            EXPECT_EQ(t->drags.back().x, 20 + c.x) << c.what;
            EXPECT_EQ(t->drags.back().y, 20 + c.y) << c.what;
            continue;
        }
        primary_button(false);
        if (std::string(c.what).find("button") != std::string::npos) {
            ++page_clicks;
            ASSERT_TRUE(pump_until([&] { return clicks(view) == page_clicks; })) << c.what;
        }
        // A drag message would have come before the next click was counted.
        EXPECT_EQ(t->drags.size(), moves) << c.what;
    }
    EXPECT_EQ(t->drags.size(), 2u);
}

}  // namespace
}  // namespace verdalune::testkit
