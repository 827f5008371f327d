// A running timer's once-a-second steps are drawn without transitions (they
// move the ring and bars by under a pixel), while visible changes keep their
// sweeps and fades.
#include <gtest/gtest.h>

#include "tests/pages/page_fixture.h"

namespace pages {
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

}  // namespace
}  // namespace pages
