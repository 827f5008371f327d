// A hidden window's page keeps its one-second timer: the main page counts a
// break down on it while the window may be hidden.
#include <gtest/gtest.h>

#include "harness.h"

namespace vltest {
namespace {

TEST(HiddenPage, ASecondTimerKeepsFiringWhileTheWindowIsHidden) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    const auto main = t->open("main");
    WebKitWebView* view = t->view("main");
    ASSERT_TRUE(run_js(view, "window.__ticks = 0; setInterval(() => window.__ticks++, 1000); return true;"));
    t->shell().window_hide(main);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(t->record("main")->window); }));
    ASSERT_TRUE(pump_until([&] { return run_js(view, "return document.visibilityState;") == "\"hidden\""; }));
    auto ticks = [&] {
        auto out = run_js(view, "return window.__ticks;");
        return out ? std::stoi(*out) : -1;
    };
    // Eight firings expected in eight seconds; at least 80 % of them must
    // come within that time.
    const int start = ticks();
    const auto began = std::chrono::steady_clock::now();
    const bool kept_up = pump_until([&] { return ticks() >= start + 7; }, 8s);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - began);
    EXPECT_TRUE(kept_up) << "only " << ticks() - start << " firings in " << took.count() << " ms";
}

}  // namespace
}  // namespace vltest
