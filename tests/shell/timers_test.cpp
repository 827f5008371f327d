// A hidden window's page keeps its timers: the main page counts a break down
// on its one-second timer while the window may be hidden. Every window's view
// has the application's web settings, the first window's and those made after
// it alike.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "harness.h"
#include "src/windows.h"

namespace verdalune::testkit {
namespace {

// The program's three windows with their own settings: "main" first, whose
// view the others are made beside.
void open_program_windows(TestApp& t) {
    t.open("main");
    t.open("mini", "mini.html", [](shell::WindowSettings& s) { s = mini_window_settings(); });
    t.open("eye", "index.html", [](shell::WindowSettings& s) { s = eye_window_settings(); });
}

constexpr const char* kLabels[] = {"main", "mini", "eye"};

bool feature_enabled(WebKitSettings* settings, std::string_view identifier) {
    WebKitFeatureList* features = webkit_settings_get_all_features();
    bool enabled = true;
    for (gsize i = 0; i < webkit_feature_list_get_length(features); ++i) {
        WebKitFeature* feature = webkit_feature_list_get(features, i);
        if (identifier == webkit_feature_get_identifier(feature)) {
            enabled = webkit_settings_get_feature_enabled(settings, feature);
        }
    }
    webkit_feature_list_unref(features);
    return enabled;
}

TEST(WebSettings, EveryWindowsViewHasTheApplicationsSettings) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    open_program_windows(*t);
    WebKitSettings* first = webkit_web_view_get_settings(t->view("main"));
    for (const char* label : kLabels) {
        SCOPED_TRACE(label);
        WebKitSettings* settings = webkit_web_view_get_settings(t->view(label));
        EXPECT_EQ(settings, first);
        // Painted without the compositor, and hidden pages' timers not held back.
        EXPECT_EQ(webkit_settings_get_hardware_acceleration_policy(settings),
                  WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        EXPECT_FALSE(feature_enabled(settings, "HiddenPageDOMTimerThrottling"));
    }
}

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
    open_program_windows(*t);
    for (const char* label : kLabels) {
        ASSERT_TRUE(run_js(
            t->view(label),
            "window.__at = [];"
            "document.addEventListener('visibilitychange', () => {"
            "  if (document.visibilityState === 'hidden') window.__hidden = performance.now();"
            "});"
            "setInterval(() => window.__at.push(performance.now()), 1000);"
            "return true;"))
            << label;
        t->shell().window_hide(*t->shell().get_window(label));
    }
    for (const char* label : kLabels) {
        WebKitWebView* view = t->view(label);
        ASSERT_TRUE(pump_until([&] { return !gtk_widget_get_mapped(t->record(label)->window); }));
        ASSERT_TRUE(pump_until([&] {
            return run_js(view, "return window.__hidden !== undefined;") == "true";
        })) << label;
    }

    // Six firings: fourteen seconds after hiding at the timer's pace, twenty
    // when held back; the bound leaves room for a machine far busier still.
    constexpr int kFirings = 6;
    const std::string counted = "window.__at.filter((t) => t >= window.__hidden + 8000)";
    auto fired = [&](const char* label) {
        auto out = run_js(t->view(label), "return " + counted + ".length;");
        return out ? std::stoi(*out) : -1;
    };
    auto last_look = std::chrono::steady_clock::now();
    ASSERT_TRUE(pump_until(
        [&] {
            // Looking in on the pages now and then, not on every turn.
            if (std::chrono::steady_clock::now() - last_look < 250ms) return false;
            last_look = std::chrono::steady_clock::now();
            return std::all_of(std::begin(kLabels), std::end(kLabels),
                               [&](const char* label) { return fired(label) >= kFirings; });
        },
        90s))
        << "firings: main " << fired("main") << ", mini " << fired("mini") << ", eye "
        << fired("eye");

    for (const char* label : kLabels) {
        SCOPED_TRACE(label);
        auto gaps_text = run_js(t->view(label),
                                "const at = " + counted + ".slice(0, " + std::to_string(kFirings) +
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
}

}  // namespace
}  // namespace verdalune::testkit
