// The mini page: the pill's drawing, its buttons and its drag regions.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// Circumference of a circle of radius 18, the stroke offset expected for an empty ring. A partly
// run ring scales it by the share used: 300 of 1200 seconds left gives 0.75 × 113.097 ≈ 84.823.
constexpr double kCircumference = 2 * M_PI * 18;

// All tests of this suite draw into one shared mini page. Each draw applies its overrides to the
// default record, not to the last one drawn, so one case's fields do not leak into the next.
class MiniDrawing : public SharedPage<MiniDrawing> {
public:
    static constexpr const char* kPage = "mini.html";
};

// A full 1200 of 1200 gives offset 0 and "20:00", and 0 left gives the whole circumference and
// "00:00". 6000 seconds shows "100:00", so minutes are not folded into hours.
TEST_F(MiniDrawing, RingAndTime) {
    struct Case {
        int secs;
        int total;
        double offset;
        const char* time;
    };
    for (const Case& c :
         {Case{1200, 1200, 0, "20:00"}, Case{0, 1200, kCircumference, "00:00"},
          Case{300, 1200, kCircumference * 0.75, "05:00"}, Case{6000, 6000, 0, "100:00"}}) {
        // One loop checks every case, so the trace names the failing case by its seconds.
        SCOPED_TRACE(c.secs);
        draw(page(), "{secs_remaining: " + std::to_string(c.secs) +
                         ", total_secs: " + std::to_string(c.total) + "}");
        // The offset is read from the inline style and parsed as a number. It is compared within
        // 0.001 because it is derived from π.
        EXPECT_NEAR(
            page().number("parseFloat(document.getElementById('ringFill').style.strokeDashoffset)"),
            c.offset, 0.001);
        EXPECT_EQ(text_of(page(), "ringTime"), c.time);
    }
}

TEST_F(MiniDrawing, HealthText) {
    struct Case {
        double degradation;
        const char* shown;
        const char* colour;
    };
    for (const Case& c : {Case{0, "100%", "rgba(255, 255, 255, 0.2)"}, Case{30, "70%", "#ffaa44"},
                          Case{29.6, "70%", "rgba(255, 255, 255, 0.2)"}, Case{60, "40%", "#ff4422"},
                          Case{59.9, "40%", "#ffaa44"}, Case{100, "0%", "#ff4422"}}) {
        SCOPED_TRACE(c.degradation);
        draw(page(), "{degradation: " + std::to_string(c.degradation) + "}");
        EXPECT_EQ(text_of(page(), "healthTxt"), c.shown);
        // rgb() passes the expected colour through the page, so both sides compare in the engine's
        // serialised form.
        EXPECT_EQ(style_of(page(), "healthTxt", "color"), rgb(page(), c.colour));
    }
}

// These cases pin the boundaries. Eyes at 25 is red but only below 25 is it also urgent. Water at
// 60 is amber and just above it green. Posture at 30 is red, at 30.1 amber and at 90 purple. Eyes
// at 61 is blue.
TEST_F(MiniDrawing, GaugeDots) {
    struct Case {
        const char* meter;
        const char* dot;
        double value;
        const char* colour;
        bool urgent;
    };
    const Case cases[] = {
        {"eyes", "tdEyes", 25, "#ff4422", false},
        {"eyes", "tdEyes", 24.9, "#ff4422", true},
        {"water", "tdWater", 60, "#ffaa22", false},
        {"water", "tdWater", 60.1, "#3affb4", false},
        {"posture", "tdPosture", 30, "#ff4422", false},
        {"posture", "tdPosture", 30.1, "#ffaa22", false},
        {"posture", "tdPosture", 90, "#c77dff", false},
        {"eyes", "tdEyes", 61, "#5c8dff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.meter << " " << c.value);
        // std::to_string writes six decimals, so this draws e.g. "{water: 60.100000}".
        draw(page(), std::string("{") + c.meter + ": " + std::to_string(c.value) + "}");
        EXPECT_EQ(style_of(page(), c.dot, "backgroundColor"), rgb(page(), c.colour));
        EXPECT_EQ(has_class(page(), c.dot, "urgent"), c.urgent);
    }
}

TEST_F(MiniDrawing, DegradationFilter) {
    struct Case {
        double degradation;
        const char* filter;
    };
    // Saturation falls from 100% to 70% and brightness from 1 to 0.85 as degradation goes from 0
    // to 100. The 50 case, placed after 100, also checks that a lower value is drawn again
    // correctly after a higher one.
    for (const Case& c :
         {Case{0, "saturate(100%) brightness(1)"}, Case{25, "saturate(93%) brightness(0.96)"},
          Case{40, "saturate(88%) brightness(0.94)"}, Case{100, "saturate(70%) brightness(0.85)"},
          Case{50, "saturate(85%) brightness(0.93)"}}) {
        SCOPED_TRACE(c.degradation);
        draw(page(), "{degradation: " + std::to_string(c.degradation) + "}");
        // The engine normalises "brightness(1.00)" as written by the page.
        EXPECT_EQ(page().text("document.getElementById('pillInner').style.filter"),
                  page().text("(() => { const i = document.createElement('i'); i.style.filter = " +
                              js(c.filter) + "; return i.style.filter; })()"));
    }
}

// Running brightens the label and turns the play glyph into ⏸ in the phase colour. Stopped shows ▶
// in a faint white. Both break phases put the pill in break-mode.
TEST_F(MiniDrawing, PhaseRunningAndBreakMode) {
    struct Case {
        const char* record;
        const char* colour;
        const char* label;
        const char* label_colour;
        const char* play;
        const char* play_colour;
        bool break_mode;
    };
    const Case cases[] = {
        {"{phase: 'work', running: true}", "#ff5c3a", "FOCUS", "rgba(255, 255, 255, 0.55)", "⏸",
         "#ff5c3a", false},
        {"{phase: 'work', running: false}", "#ff5c3a", "FOCUS", "rgba(255, 255, 255, 0.22)", "▶",
         "rgba(255, 255, 255, 0.4)", false},
        {"{phase: 'short', running: false}", "#3affb4", "SHORT BREAK", "rgba(255, 255, 255, 0.22)",
         "▶", "rgba(255, 255, 255, 0.4)", true},
        {"{phase: 'long', running: true}", "#5c8dff", "LONG BREAK", "rgba(255, 255, 255, 0.55)",
         "⏸", "#5c8dff", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        draw(page(), c.record);
        EXPECT_EQ(style_of(page(), "ringFill", "stroke"), rgb(page(), c.colour));
        EXPECT_EQ(text_of(page(), "phaseLbl"), c.label);
        EXPECT_EQ(style_of(page(), "phaseLbl", "color"), rgb(page(), c.label_colour));
        EXPECT_EQ(text_of(page(), "miniPlay"), c.play);
        EXPECT_EQ(style_of(page(), "miniPlay", "color"), rgb(page(), c.play_colour));
        EXPECT_EQ(has_class(page(), "pill", "break-mode"), c.break_mode);
    }
}

// With bridgeLate no bridge exists yet. A full harness second later, the page still shows its
// markup defaults and has sent no command, and the body stays transparent to match the transparent
// window.
TEST(MiniPage, MarkupUntilTheFirstDrawing) {
    PageHost page(with_config("mini.html", "{bridgeLate: true}"));
    page.advance(1000);
    EXPECT_EQ(text_of(page, "ringTime"), "20:00");
    EXPECT_EQ(text_of(page, "phaseLbl"), "FOCUS");
    EXPECT_EQ(text_of(page, "healthTxt"), "100%");
    EXPECT_EQ(text_of(page, "miniPlay"), "▶");
    EXPECT_EQ(page.text("document.title"), "");
    EXPECT_EQ(page.text("getComputedStyle(document.getElementById('ringFill')).stroke"),
              rgb(page, "#ff5c3a"));
    EXPECT_EQ(page.text("getComputedStyle(document.body).backgroundColor"), "rgba(0, 0, 0, 0)");
    EXPECT_EQ(page.text("[...document.querySelectorAll('.tank-dots .dot')].map((d) => "
                        "getComputedStyle(d).backgroundColor).join(' ')"),
              rgb(page, "#5c8dff") + " " + rgb(page, "#3affb4") + " " + rgb(page, "#c77dff"));
    EXPECT_EQ(commands(page), "[]");

    // Once the bridge is there: four subscriptions in order, then the state.
    page.exec("window.__VL_TEST__.installBridge()");
    // After the bridge appears, the page needs time to subscribe and ask for the state before the
    // recorded calls can be checked.
    page.advance(50);
    wait_started(page);
    // Listen calls are reduced to their event names and other calls to their command names, so the
    // order of all five shows in one array.
    EXPECT_EQ(
        page.eval("window.__VL_TEST__.calls.map((c) => c.cmd === 'plugin:event|listen' ? "
                  "c.args.event : c.cmd)"),
        "[\"state-update\",\"phase-changed\",\"vl://resume\",\"vl://window-focus\",\"get_state\"]");
}

TEST(MiniPage, EachButtonSendsItsCommandOnce) {
    struct Case {
        const char* target;  // a selector
        const char* state;   // what "get_state" answers
        const char* sends;
    };
    const Case cases[] = {
        {"#miniRing", "{running: false}", "[\"get_state\",\"start\",\"get_state\"]"},
        {"#miniPlay", "{running: true}", "[\"get_state\",\"pause\",\"get_state\"]"},
        {"button[title='Open full view']", "{}", "[\"open_main\"]"},
        {"button[title='Close']", "{}", "[\"close_mini\"]"},
        // Presses that move the window run nothing.
        {"#phaseLbl", "{}", "[]"},
    };
    PageHost page(with_config("mini.html"));
    wait_started(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The get_state reply decides what the page does. A stopped record makes the ring or play
        // button send "start", a running one "pause", each between two get_state calls.
        page.exec(std::string(
                      "window.__VL_TEST__.setReply('get_state', {ok: window.__VL_TEST__.record(") +
                  c.state + ")})");
        // click works by element id, so a target without one gets "probe" (||= leaves an existing
        // id alone). The probe id is removed after the click so that a later case's target cannot
        // be confused with a leftover probe.
        page.exec("document.querySelector(" + js(c.target) + ").id ||= 'probe'");
        const std::string id = page.text("document.querySelector(" + js(c.target) + ").id");
        // Calls are cleared after the setup scripts, so only the click's own commands are
        // compared.
        forget_calls(page);
        page.click(id);
        page.exec("document.getElementById('probe')?.removeAttribute('id')");
        EXPECT_EQ(commands(page), c.sends);
    }
}

// During a break, play still sends "start" between two get_state calls. But the reply still says
// the break is not running, so the pill's markup stays byte for byte the same, play stays ▶, and
// the ring stays full (300 of 300 gives offset 0).
TEST(MiniPage, PlayDuringABreakChangesNothing) {
    const std::string in_break =
        "window.__VL_TEST__.record({phase: 'short', running: false, secs_remaining: 300, "
        "total_secs: 300})";
    PageHost page(with_config("mini.html"));
    wait_started(page);
    page.exec("window.__VL_TEST__.setReply('get_state', {ok: " + in_break + "})");
    // The break is drawn through the state-update event before the markup is snapshotted.
    page.exec("window.__VL_TEST__.emit('state-update', " + in_break + ")");
    const std::string before = page.eval("document.getElementById('pill').outerHTML");
    forget_calls(page);
    page.click("miniPlay");
    EXPECT_EQ(commands(page), "[\"get_state\",\"start\",\"get_state\"]");
    EXPECT_EQ(page.eval("document.getElementById('pill').outerHTML"), before);
    EXPECT_EQ(text_of(page, "miniPlay"), "▶");
    EXPECT_EQ(page.number("parseFloat(document.getElementById('ringFill').style.strokeDashoffset)"),
              0);
}

// The drag declarations live in the page's style text, where the shell reads
// them: presses on the label and the edges move the window, presses on the
// ring, the dots and the buttons reach the page.
TEST(MiniPage, DragRegions) {
    PageHost page(with_config("mini.html"));
    wait_started(page);
    // Collects every style block whose only declaration is -webkit-app-region: drag or no-drag,
    // keeping the order of the text. It then walks from the element up through its ancestors. On
    // each node the last matching rule wins, and the nearest node with any match decides. If
    // nothing matches, it returns "none".
    const std::string region_of =
        "((el) => { const rules = []; for (const s of document.querySelectorAll('style')) {"
        "  const re = /([^{}]+)\\{\\s*-webkit-app-region:\\s*(drag|no-drag);\\s*\\}/g; let m;"
        "  while ((m = re.exec(s.textContent))) rules.push([m[1].trim(), m[2]]); }"
        "  for (let n = el; n; n = n.parentElement) { let r = null;"
        "    for (const [sel, reg] of rules) if (n.matches(sel)) r = reg; if (r) return r; }"
        "  return 'none'; })";
    struct Case {
        const char* selector;
        const char* region;
    };
    // A child can differ from its parent here: #ringTime and the dots resolve to no-drag from
    // their own rules or their ring and dot containers, while #phaseLbl inherits drag.
    const Case cases[] = {
        {"#pill", "drag"},
        {"#pillInner", "drag"},
        {"#info", "drag"},
        {"#phaseLbl", "drag"},
        {"#miniRing", "no-drag"},
        {"#ringTime", "no-drag"},
        {"#tank-dots", "no-drag"},
        {"#healthTxt", "no-drag"},
        {"#tdWater", "no-drag"},
        {"#miniPlay", "no-drag"},
        {"button[title='Close']", "no-drag"},
        {".btns", "no-drag"},
        {"button[title='Open full view']", "no-drag"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(page.text(region_of + "(document.querySelector(" + js(c.selector) + "))"),
                  c.region);
    }
}

}  // namespace
}  // namespace verdalune::testkit
