// A hidden window's page keeps its timers: the main page counts a break down
// on its one-second timer while the window may be hidden.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "harness.h"

namespace verdalune::testkit {
namespace {

// An engine that holds back a hidden page's timers starts to do so once the
// page has been hidden a few seconds (five, as measured), and then lines each
// firing up on a whole second past the one due: a one-second timer fires
// every two seconds. So the test looks at the firings from the eighth second
// hidden on, waits for them however long they take, and reads their gaps on
// the page's own clock: a busy machine that runs the page late stretches a
// gap only by its lateness, far from a second.
TEST(HiddenPage, ASecondTimerKeepsItsPaceWhileTheWindowIsHidden) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    const auto main = t->open("main");
    WebKitWebView* view = t->view("main");
    ASSERT_TRUE(
        run_js(view,
               "window.__at = [];"
               "document.addEventListener('visibilitychange', () => {"
               "  if (document.visibilityState === 'hidden') window.__hidden = performance.now();"
               "});"
               "setInterval(() => window.__at.push(performance.now()), 1000);"
               "return true;"));
    t->shell().window_hide(main);
    ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(t->record("main")->window); }));
    ASSERT_TRUE(pump_until(
        [&] { return run_js(view, "return window.__hidden !== undefined;") == "true"; }));

    // Six firings: fourteen seconds after hiding at the timer's pace, twenty
    // when held back; the bound leaves room for a machine far busier still.
    constexpr int kFirings = 6;
    const std::string counted = "window.__at.filter((t) => t >= window.__hidden + 8000)";
    auto fired = [&] {
        auto out = run_js(view, "return " + counted + ".length;");
        return out ? std::stoi(*out) : -1;
    };
    auto last_look = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(
        [&] {
            // Looking in on the page now and then, not on every turn.
            if (std::chrono::steady_clock::now() - last_look < 250ms) return false;
            last_look = std::chrono::steady_clock::now();
            return fired() >= kFirings;
        },
        90s))
        << "only " << fired() << " firings";

    auto gaps_text =
        run_js(view, "const at = " + counted + ".slice(0, " + std::to_string(kFirings) +
                         ");"
                         "return at.slice(1).map((t, i) => Math.round(t - at[i]));");
    ASSERT_TRUE(gaps_text);
    std::vector<int> gaps;
    const std::string list = gaps_text->substr(1, gaps_text->size() - 2);
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t comma = std::min(list.find(',', at), list.size());
        gaps.push_back(std::stoi(list.substr(at, comma - at)));
        at = comma + 1;
    }
    ASSERT_EQ(gaps.size(), static_cast<std::size_t>(kFirings - 1)) << *gaps_text;
    std::sort(gaps.begin(), gaps.end());
    // Most gaps at 1.5 s or more would take an engine that holds the timer
    // back, or a page run half a second late on most firings.
    EXPECT_LT(gaps[gaps.size() / 2], 1500) << "gaps in ms: " << *gaps_text;
}

}  // namespace
}  // namespace verdalune::testkit
