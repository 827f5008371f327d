// The main page in a window smaller than its layout (420 x 600): the eye-care
// window (480 x 460) shows it too. The page shows whole, scaled down: every
// control and each overlay lies inside the window and answers a real click.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

struct Size {
    const char* name;
    int width;
    int height;
};

std::ostream& operator<<(std::ostream& out, const Size& s) {
    return out << s.name << " " << s.width << " x " << s.height;
}

// The elements from the one with this id down that do not lie wholly inside
// the window, by id or tag and text; "[]" when every one does.
std::string outside_window(PageHost& page, const std::string& id) {
    return page.eval(
        "(() => { const root = document.getElementById(" + js(id) +
        "); const out = []; for (const e of [root, ...root.querySelectorAll('*')]) { "
        "const r = e.getBoundingClientRect(); if (r.left < -0.01 || r.top < -0.01 || "
        "r.right > innerWidth + 0.01 || r.bottom > innerHeight + 0.01) out.push(e.id || "
        "e.tagName + ' ' + e.textContent.slice(0, 20)); } return out; })()");
}

class SmallWindow : public testing::TestWithParam<Size> {
protected:
    void SetUp() override {
        PageOptions options = with_config("index.html");
        options.width = GetParam().width;
        options.height = GetParam().height;
        page_ = std::make_unique<PageHost>(options);
        wait_started(*page_);
        page_->advance(3000);  // past the update check
        forget_calls(*page_);
    }
    PageHost& page() { return *page_; }
    // How far the layout is scaled down to fit the window.
    double scale() const { return std::min(GetParam().width / 420.0, GetParam().height / 600.0); }
    std::unique_ptr<PageHost> page_;
};

TEST_P(SmallWindow, ThePageIsScaledDownWhole) {
    EXPECT_EQ(page().number("innerWidth"), GetParam().width);
    EXPECT_EQ(page().number("innerHeight"), GetParam().height);
    EXPECT_EQ(outside_window(page(), "shell"), "[]");
    // Scaled, not squeezed: the ring keeps its shape, at its size times the scale.
    EXPECT_NEAR(page().number("document.getElementById('ring-wrap').getBoundingClientRect().width"),
                196 * scale(), 0.5);
    EXPECT_NEAR(
        page().number("document.getElementById('ring-wrap').getBoundingClientRect().height"),
        196 * scale(), 0.5);
}

TEST_P(SmallWindow, EveryControlAnswersARealClick) {
    page().exec("for (const b of document.querySelectorAll('.db')) b.id = 'db' + b.dataset.mins");
    struct Case {
        const char* control;
        const char* sends;
    };
    const Case cases[] = {
        {"btnReset", "[\"reset\",\"get_state\"]"},
        {"btnPlay", "[\"get_state\",\"start\",\"get_state\"]"},
        {"btnSkip", "[\"skip\",\"get_state\"]"},
        {"btnMini", "[\"open_mini\"]"},
        {"btnSummary", "[\"get_daily_summary\"]"},
        {"tEyes", "[\"ack_blink\"]"},
        {"tWater", "[\"ack_water\"]"},
        {"tPosture", "[\"ack_posture\"]"},
        {"db15", "[\"set_work_dur\",\"get_state\"]"},
        {"db25", "[\"set_work_dur\",\"get_state\"]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        page().exec("document.getElementById('summaryOverlay')?.remove()");
        EXPECT_EQ(outside_window(page(), c.control), "[]");
        forget_calls(page());
        page().click(c.control);
        EXPECT_EQ(commands(page()), c.sends);
    }
}

TEST_P(SmallWindow, TheBreakOverlayShowsWholeAndItsButtonsAnswer) {
    // The longest exercise text, on two lines.
    const std::string show_break =
        "window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record({phase: 'long', "
        "long_break: 1, exercise: 'Make a warm drink and drink it away from screen'}))";
    page().exec(show_break);
    ASSERT_TRUE(page().truth("!!document.getElementById('breakOverlay')"));
    EXPECT_EQ(outside_window(page(), "breakOverlay"), "[]");
    page().click("overlaySkip");
    EXPECT_FALSE(page().truth("!!document.getElementById('breakOverlay')"));
    EXPECT_EQ(commands(page()), "[\"dismiss_break\",\"get_state\"]");

    forget_calls(page());
    page().exec(show_break);
    page().advance(60000);
    ASSERT_FALSE(page().truth("document.getElementById('overlayBtn').disabled"));
    EXPECT_EQ(outside_window(page(), "breakOverlay"), "[]");
    page().click("overlayBtn");
    EXPECT_FALSE(page().truth("!!document.getElementById('breakOverlay')"));
    EXPECT_EQ(commands(page()), "[\"dismiss_break\",\"get_state\"]");
}

TEST_P(SmallWindow, TheSummaryShowsWholeAndItsButtonsAnswer) {
    page().click("btnSummary");
    ASSERT_TRUE(page().wait_for("!!document.getElementById('summaryOverlay')"));
    EXPECT_EQ(outside_window(page(), "summaryOverlay"), "[]");
    page().click("shareSummaryBtn");
    EXPECT_EQ(page().number("window.__VL_TEST__.opened.length"), 1);
    page().click("closeSummary");
    EXPECT_FALSE(page().truth("!!document.getElementById('summaryOverlay')"));
}

// The eye-care window's size, and a window narrower than the layout.
INSTANTIATE_TEST_SUITE_P(Sizes, SmallWindow,
                         testing::Values(Size{"EyeCare", 480, 460}, Size{"Narrow", 360, 600}),
                         [](const testing::TestParamInfo<Size>& size) { return size.param.name; });

}  // namespace
}  // namespace verdalune::testkit
