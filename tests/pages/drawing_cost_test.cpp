// A running timer's once-a-second steps are drawn without transitions (they
// move the ring and bars by under a pixel), while visible changes keep their
// sweeps and fades.
#include <gtest/gtest.h>

#include <string>
#include <vector>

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

// An urgent meter's glow (main page) and its dot's pulse (mini page) are
// faint changes, and each of their frames repaints the page: they keep their
// shape and cycle but change only a few times a second.
struct Pulse {
    const char* page;
    const char* target;    // the element of the urgent meter
    const char* name;      // its animation
    const char* property;  // what the animation changes
    int cycle_ms;
    const char* rest;  // the property at the start and end of a cycle
    const char* peak;  // at its middle
};

constexpr Pulse kPulses[] = {
    // The engine writes a fully transparent colour as rgba(0, 0, 0, 0).
    {"index.html", "tEyes", "urge", "boxShadow", 2000, "rgba(0, 0, 0, 0) 0px 0px 0px 0px",
     "rgba(255, 68, 34, 0.15) 0px 0px 0px 3px"},
    {"mini.html", "tdEyes", "pulse", "transform", 1500, "matrix(1, 0, 0, 1, 0, 0)",
     "matrix(1.6, 0, 0, 1.6, 0, 0)"},
};

// The running animations of that name, as "target:iterations:duration".
std::string running(PageHost& page, const char* name) {
    return page.text("document.getAnimations().filter((a) => a.animationName === " + js(name) +
                     " && a.playState === 'running').map((a) => { const t = "
                     "a.effect.getComputedTiming(); return a.effect.target.id + ':' + "
                     "t.iterations + ':' + t.duration; }).join(' ')");
}

// The property as drawn at every 10 ms of one cycle and at its end, one
// value a line; the animation runs on from where it was.
std::vector<std::string> frames(PageHost& page, const Pulse& p) {
    const std::string values =
        page.text("(() => { const a = document.getAnimations().find((a) => a.animationName === " +
                  js(p.name) + "); const el = document.getElementById(" + js(p.target) +
                  "); const at = a.currentTime; a.pause(); const out = []; for (let t = 0; t <= " +
                  std::to_string(p.cycle_ms) +
                  "; t += 10) { a.currentTime = t; out.push(getComputedStyle(el)." + p.property +
                  "); } a.currentTime = at; a.play(); return out.join('\\n'); })()");
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t end; (end = values.find('\n', from)) != std::string::npos; from = end + 1)
        out.push_back(values.substr(from, end - from));
    out.push_back(values.substr(from));
    return out;
}

TEST(DrawingCost, UrgentPulsesStepAFewTimesASecond) {
    for (const Pulse& p : kPulses) {
        SCOPED_TRACE(p.page);
        PageHost page(with_config(p.page));
        wait_started(page);
        EXPECT_EQ(running(page, p.name), "");
        draw(page, "{eyes: 20}");
        EXPECT_EQ(running(page, p.name),
                  std::string(p.target) + ":Infinity:" + std::to_string(p.cycle_ms));

        const std::vector<std::string> f = frames(page, p);
        ASSERT_EQ(f.size(), static_cast<std::size_t>(p.cycle_ms / 10 + 1));
        EXPECT_EQ(f.front(), p.rest);
        EXPECT_EQ(f[f.size() / 2], p.peak);
        EXPECT_EQ(f.back(), p.rest);
        int changes = 0;
        for (std::size_t i = 1; i < f.size(); ++i) changes += f[i] != f[i - 1];
        // Up and down in steps a person still sees as a pulse, at most five
        // frames a second.
        EXPECT_GE(changes, 4);
        EXPECT_LE(changes, 5 * p.cycle_ms / 1000);
    }
}

// Under the break overlay and the summary overlay nobody sees the urgent
// tank, so its glow is not drawn; it comes back with the page.
TEST(DrawingCost, NoGlowUnderAnOverlay) {
    struct Case {
        const char* name;
        const char* open;    // statements that show the overlay
        const char* shown;   // true once it is there
        const char* closer;  // the button that ends it
    };
    const Case cases[] = {
        {"break overlay",
         "window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record({phase: 'short', eyes: "
         "20}))",
         "!!document.getElementById('breakOverlay')", "overlaySkip"},
        {"summary overlay", "document.getElementById('btnSummary').click()",
         "!!document.getElementById('summaryOverlay')", "closeSummary"},
    };
    PageHost page(with_config("index.html"));
    wait_started(page);
    page.advance(3000);  // past the update check
    // Every redraw after an overlay keeps the meter urgent.
    page.exec(
        "window.__VL_TEST__.setReply('get_state', {ok: window.__VL_TEST__.record({eyes: 20})})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        draw(page, "{eyes: 20}");
        ASSERT_EQ(running(page, "urge"), "tEyes:Infinity:2000");
        page.exec(c.open);
        ASSERT_TRUE(page.wait_for(c.shown));
        EXPECT_TRUE(has_class(page, "tEyes", "urgent"));
        EXPECT_EQ(running(page, "urge"), "");
        // A record drawn meanwhile does not start it again.
        draw(page, "{eyes: 19}");
        EXPECT_EQ(running(page, "urge"), "");

        page.click(c.closer);
        ASSERT_TRUE(page.wait_for(std::string("!(") + c.shown + ")"));
        page.settle();
        EXPECT_TRUE(has_class(page, "tEyes", "urgent"));
        EXPECT_EQ(running(page, "urge"), "tEyes:Infinity:2000");
    }
}

// The engine stops a hidden page's animations by itself (its timeline stands
// still; its feature HiddenPageCSSAnimationSuspension, on by default), so an
// urgent pulse costs nothing in a window hidden to the tray.
// A visible page beside it shows that time went on meanwhile.
TEST(DrawingCost, AHiddenPageRunsNoPulse) {
    PageHost witness(with_config("index.html"));
    wait_started(witness);
    for (const Pulse& p : kPulses) {
        SCOPED_TRACE(p.page);
        PageHost page(with_config(p.page));
        wait_started(page);
        draw(page, "{eyes: 20}");
        const std::string now = "document.timeline.currentTime";
        const std::string pulse =
            "document.getAnimations().find((a) => a.animationName === " + js(p.name) +
            ").currentTime";
        // Until the witness has seen a second and a half go by.
        auto time_passes = [&] {
            const double witnessed = witness.number(now);
            return witness.wait_for(now + " > " + std::to_string(witnessed + 1500));
        };
        ASSERT_TRUE(page.set_visible(false));
        // The engine may finish a frame begun before the page was hidden.
        ASSERT_TRUE(time_passes());
        const double timeline = page.number(now);
        const double at = page.number(pulse);
        ASSERT_TRUE(time_passes());
        EXPECT_EQ(page.number(now), timeline);
        EXPECT_EQ(page.number(pulse), at);
        EXPECT_EQ(running(page, p.name),
                  std::string(p.target) + ":Infinity:" + std::to_string(p.cycle_ms));

        ASSERT_TRUE(page.set_visible(true));
        EXPECT_TRUE(page.wait_for(pulse + " > " + std::to_string(at + 100)));
    }
}

}  // namespace
}  // namespace verdalune::testkit
