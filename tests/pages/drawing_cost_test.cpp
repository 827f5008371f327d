// A running timer's once-a-second steps are drawn without transitions (they
// move the ring and bars by under a pixel), while visible changes keep their
// sweeps and fades.
#include <gtest/gtest.h>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

struct Step {
    const char* name;
    const char* from;         // record drawn first, its transitions then finished
    const char* to;           // record drawn next
    const char* transitions;  // what runs right after the second drawing
};

// Draws `from`, ends its transitions, draws `to` and lists the transitions
// running, all in one go so that no real time passes in between.
std::string transitions_after(PageHost& page, const Step& s) {
    return page.text(
        "(() => { const T = window.__VL_TEST__; T.draw(" + std::string(s.from) +
        "); T.settle(); T.draw(" + s.to +
        "); return document.getAnimations().filter((a) => a.transitionProperty)"
        ".map((a) => a.effect.target.id + ':' + a.transitionProperty).sort().join(' '); })()");
}

TEST(DrawingCost, MainPageStepsAndSweeps) {
    const Step steps[] = {
        {"a running second", "{running: true, secs_remaining: 1200}",
         "{running: true, secs_remaining: 1199}", ""},
        {"a second of a 5-minute phase", "{running: true, secs_remaining: 300, total_secs: 300}",
         "{running: true, secs_remaining: 299, total_secs: 300}", "rp:stroke-dashoffset"},
        {"a reset", "{secs_remaining: 600}", "{secs_remaining: 1200}", "rp:stroke-dashoffset"},
        {"a meter drains a point", "{water: 100}", "{water: 99}", ""},
        {"a refill", "{water: 40}", "{water: 100}",
         "bWater:background-color bWater:width vWater:color"},
        {"a new phase", "{phase: 'work'}", "{phase: 'short'}",
         "btnPlay:background-color rp:stroke"},
        {"the same record twice", "{secs_remaining: 700}", "{secs_remaining: 700}", ""},
    };
    PageHost page(with_config("index.html"));
    wait_started(page);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(transitions_after(page, s), s.transitions);
    }
    // A running second right after a new phase leaves the colour fade going.
    EXPECT_EQ(
        page.text(
            "(() => { const T = window.__VL_TEST__; T.draw({phase: 'work', secs_remaining: 1200});"
            " T.settle(); T.draw({phase: 'long', secs_remaining: 1200}); T.draw({phase: 'long', "
            "secs_remaining: 1199}); return document.getAnimations().filter((a) => "
            "a.transitionProperty)"
            ".map((a) => a.effect.target.id + ':' + a.transitionProperty).sort().join(' '); })()"),
        "btnPlay:background-color rp:stroke");
    // The style sheet keeps its transitions for the steps that sweep.
    EXPECT_EQ(page.text("getComputedStyle(document.getElementById('rp')).transition"),
              "stroke-dashoffset 0.9s linear, stroke 1.5s");
    EXPECT_EQ(page.text("document.getElementById('rp').style.transition"), "");
}

TEST(DrawingCost, MiniPageStepsAndSweeps) {
    const Step steps[] = {
        {"a running second", "{running: true, secs_remaining: 1200}",
         "{running: true, secs_remaining: 1199}", ""},
        {"a reset", "{secs_remaining: 600}", "{secs_remaining: 1200}",
         "ringFill:stroke-dashoffset"},
        {"a new phase", "{phase: 'work'}", "{phase: 'long'}",
         "pill:background-color ringFill:stroke"},
    };
    PageHost page(with_config("mini.html"));
    wait_started(page);
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(transitions_after(page, s), s.transitions);
    }
}

// The transitions running in the break overlay, as "id:property" sorted.
constexpr const char* kOverlayTransitions =
    "document.getAnimations().filter((a) => a.transitionProperty && "
    "a.effect.target.closest('#breakOverlay'))"
    ".map((a) => a.effect.target.id + ':' + a.transitionProperty).sort().join(' ')";

TEST(DrawingCost, BreakOverlayBarStepsAndSweeps) {
    struct Case {
        const char* name;
        const char* record;  // the break shown
        int firing_ms;       // time from the last firing to the next one
        const char* shown;   // the countdown after that firing
        const char* transitions;
    };
    const Case cases[] = {
        // 280 px over 300 s: 0.93 px a second.
        {"a second of a 5-minute break", "{phase: 'short', short_break: 5}", 1000, "04:59", ""},
        {"a second of a 10-minute break", "{phase: 'long', long_break: 10}", 1000, "09:59", ""},
        // 4.7 px a second.
        {"a second of a 1-minute break", "{phase: 'short', short_break: 1}", 1000, "00:59",
         "overlayBar:width"},
        // A hidden page's held-back timer catches up ten seconds at once.
        {"ten seconds at once", "{phase: 'short', short_break: 5}", 10000, "04:50",
         "overlayBar:width"},
    };
    PageHost page(with_config("index.html"));
    wait_started(page);
    page.advance(3000);  // past the update check
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page.exec("window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record(" +
                  std::string(c.record) + "))");
        // The firing and the look at the transitions in one go, so that no
        // sweep can end in between.
        EXPECT_EQ(
            page.eval_async("const T = window.__VL_TEST__; T.clock.holdBack(" +
                            std::to_string(c.firing_ms) + "); await T.clock.advance(0); return " +
                            kOverlayTransitions + ";"),
            js(c.transitions));
        EXPECT_EQ(text_of(page, "overlayCountdown"), c.shown);
        // The bar keeps its own transition for the next step.
        EXPECT_EQ(style_of(page, "overlayBar", "transition"), "width 1s linear");
    }
}

// A page nobody sees takes in every record and draws none; shown again, it
// draws the latest one at once.
TEST(DrawingCost, AHiddenPageDrawsTheLatestRecordWhenShown) {
    struct Case {
        const char* page;
        const char* clock;
        const char* phase;
    };
    for (const Case& c :
         {Case{"index.html", "tnum", "tphase"}, Case{"mini.html", "ringTime", "phaseLbl"}}) {
        SCOPED_TRACE(c.page);
        PageHost page(with_config(c.page));
        wait_started(page);
        draw(page, "{running: true, secs_remaining: 900}");
        ASSERT_EQ(text_of(page, c.clock), "15:00");
        ASSERT_TRUE(page.set_visible(false));
        forget_calls(page);

        for (const char* record :
             {"{running: true, secs_remaining: 899}", "{running: true, secs_remaining: 898}"}) {
            SCOPED_TRACE(record);
            EXPECT_EQ(page.number("window.__VL_TEST__.draw(" + std::string(record) + ")"), 1)
                << "the record reached no handler";
            EXPECT_EQ(text_of(page, c.clock), "15:00");
        }
        // A phase change is still fetched, and its reply kept undrawn too.
        page.exec(
            "window.__VL_TEST__.setReply('get_state', {ok: window.__VL_TEST__.record({phase: "
            "'short', secs_remaining: 300, total_secs: 300})})");
        page.exec("window.__VL_TEST__.emit('phase-changed', 'work')");
        page.settle();
        EXPECT_EQ(commands(page), "[\"get_state\"]");
        draw(page, "{phase: 'short', running: true, secs_remaining: 299, total_secs: 300}");
        EXPECT_EQ(text_of(page, c.clock), "15:00");
        EXPECT_EQ(text_of(page, c.phase), "FOCUS");

        ASSERT_TRUE(page.set_visible(true));
        EXPECT_TRUE(
            page.wait_for("document.getElementById(" + js(c.clock) + ").textContent === '04:59'"))
            << text_of(page, c.clock);
        EXPECT_EQ(text_of(page, c.phase), "SHORT BREAK");
        // Visible again, each record is drawn as it comes.
        draw(page, "{phase: 'short', running: true, secs_remaining: 298, total_secs: 300}");
        EXPECT_EQ(text_of(page, c.clock), "04:58");
    }
}

}  // namespace
}  // namespace verdalune::testkit
