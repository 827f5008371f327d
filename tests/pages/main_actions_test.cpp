// The main page's start and its controls, driven by real pointer and key
// input through GTK.
#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// The five listen commands the main page sends on start, one per subscribed event, as the JSON
// text commands returns.
const char* kSubscriptions =
    "[\"plugin:event|listen\",\"plugin:event|listen\",\"plugin:event|listen\","
    "\"plugin:event|listen\",\"plugin:event|listen\"]";

TEST(MainStart, WaitsForTheBridgeThenSubscribesInOrderThenFetchesTheState) {
    // With bridgeLate the page loads without the bridge, so half a second of page time passes with
    // no command sent.
    PageHost page(with_config("index.html", "{bridgeLate: true}"));
    page.advance(500);
    EXPECT_EQ(commands(page), "[]");
    // Installing the bridge alone sends nothing; only the next 50 ms of page time lets the page
    // find it.
    page.exec("window.__VL_TEST__.installBridge()");
    EXPECT_EQ(commands(page), "[]") << "the page looks again only after 50 ms";
    page.advance(50);
    wait_started(page);
    // Subscriptions go out in a fixed order, each for any target: state-update, phase-changed and
    // show-break, then the shell's resume and focus events. Each handler is a numeric callback id.
    EXPECT_EQ(page.eval("window.__VL_TEST__.calls.slice(0, 5).map((c) => c.args.event + ':' + "
                        "c.args.target.kind)"),
              "[\"state-update:Any\",\"phase-changed:Any\",\"show-break:Any\",\"vl://resume:Any\","
              "\"vl://window-focus:Any\"]");
    EXPECT_EQ(page.eval("window.__VL_TEST__.calls.slice(0, 5).every((c) => typeof c.args.handler "
                        "=== 'number')"),
              "true");
    // get_state comes sixth, only after all five subscriptions.
    EXPECT_EQ(page.eval("window.__VL_TEST__.commands().slice(5)"), "[\"get_state\"]");
}

TEST(MainStart, EachSubscriptionIsConfirmedBeforeTheNext) {
    // Listen replies are held until released, so each round shows whether the next subscription
    // waits for the previous answer.
    PageHost page(with_config("index.html", "{replies: {'plugin:event|listen': {hold: true}}}"));
    for (int confirmed = 0; confirmed < 5; confirmed++) {
        SCOPED_TRACE(confirmed);
        ASSERT_TRUE(page.wait_for("window.__VL_TEST__.held.length === 1"));
        page.settle();
        // With one listen held and the page settled, the count is still confirmed + 1; a page that
        // did not wait would already have sent the next listen.
        EXPECT_EQ(page.number("window.__VL_TEST__.calls.length"), confirmed + 1);
        // Releasing the held reply lets the next listen go out; after the fifth, the start carries
        // on.
        page.exec("window.__VL_TEST__.release(0, " + std::to_string(confirmed + 1) + ")");
    }
    wait_started(page);
    EXPECT_EQ(page.eval("window.__VL_TEST__.commands().slice(0, 5)"), kSubscriptions);
}

TEST(MainStart, EventsAreDrawnAsTheyArrive) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    forget_calls(page);
    struct Case {
        const char* event;
        const char* sends;
    };
    // "state-update" draws its payload; the others fetch the state afresh.
    for (const Case& c :
         {Case{"state-update", "[]"}, Case{"phase-changed", "[\"get_state\"]"},
          Case{"vl://resume", "[\"get_state\"]"}, Case{"vl://window-focus", "[\"get_state\"]"}}) {
        SCOPED_TRACE(c.event);
        // get_state answers 61 seconds and the clock is first drawn as 00:01, so the three
        // outcomes are told apart. The event's own 125 seconds shows 02:05, a fetched state shows
        // 01:01, and a clock left alone would still read 00:01.
        page.exec(
            "window.__VL_TEST__.setReply('get_state', {ok: "
            "window.__VL_TEST__.record({secs_remaining: 61})})");
        draw(page, "{secs_remaining: 1}");
        page.exec("window.__VL_TEST__.emit(" + js(c.event) +
                  ", window.__VL_TEST__.record({secs_remaining: 125}))");
        page.settle();
        EXPECT_EQ(commands(page), c.sends);
        EXPECT_EQ(text_of(page, "tnum"),
                  std::string(c.event) == "state-update" ? "02:05" : "01:01");
        forget_calls(page);
    }
}

TEST(MainStart, AFailedSubscriptionStopsTheStart) {
    // The third listen is refused, so the fourth reply in the sequence is never reached.
    PageHost page(with_config("index.html",
                              "{replies: {'plugin:event|listen': {seq: [{ok: 1}, {ok: 2}, {err: "
                              "'refused'}, {ok: 4}]}}}"));
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.rejections.length === 1"));
    // Ten seconds of page time show that no retry, further listen or get_state follows the
    // refusal, which surfaces as one unhandled rejection.
    page.advance(10000);
    EXPECT_EQ(page.eval("window.__VL_TEST__.commands()"),
              "[\"plugin:event|listen\",\"plugin:event|listen\",\"plugin:event|listen\"]");
    // The clicks wired before still work.
    page.click("btnReset");
    // Reset still sends reset then get_state, so the click handlers were attached before the third
    // listen failed.
    EXPECT_EQ(page.eval("window.__VL_TEST__.commands().slice(3)"), "[\"reset\",\"get_state\"]");
}

// Each control, pressed once with a real pointer: the commands it sends, in
// order, and what it draws afterwards.
TEST(MainControls, OnePressSendsTheControlsCommandsOnce) {
    struct Case {
        const char* control;
        int button;
        const char* state;  // what "get_state" answers
        const char* sends;
    };
    // The button number is passed to click: 1 is the primary button, and 2 and 3 show that middle
    // and right presses act too. btnPlay first fetches get_state and sends pause when running is
    // true, start otherwise, then fetches the state again.
    const Case cases[] = {
        {"btnPlay", 1, "{running: false}", "[\"get_state\",\"start\",\"get_state\"]"},
        {"btnPlay", 1, "{running: true}", "[\"get_state\",\"pause\",\"get_state\"]"},
        {"btnReset", 1, "{}", "[\"reset\",\"get_state\"]"},
        {"btnSkip", 1, "{}", "[\"skip\",\"get_state\"]"},
        {"btnSkip", 3, "{}", "[\"skip\",\"get_state\"]"},
        {"btnReset", 2, "{}", "[\"reset\",\"get_state\"]"},
        {"tEyes", 1, "{}", "[\"ack_blink\"]"},
        {"tWater", 1, "{}", "[\"ack_water\"]"},
        {"tPosture", 3, "{}", "[\"ack_posture\"]"},
        {"btnMini", 1, "{}", "[\"open_mini\"]"},
        {"btnSummary", 1, "{}", "[\"get_daily_summary\"]"},
    };
    PageHost page(with_config("index.html"));
    wait_started(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.control << " button " << c.button);
        // Removes any summary overlay a previous case opened, so each press starts from the same
        // page.
        page.exec("document.getElementById('summaryOverlay')?.remove()");
        page.exec(std::string(
                      "window.__VL_TEST__.setReply('get_state', {ok: window.__VL_TEST__.record(") +
                  c.state + ")})");
        forget_calls(page);
        page.click(c.control, c.button);
        EXPECT_EQ(commands(page), c.sends);
    }
}

TEST(MainControls, ActionsDrawTheLastReply) {
    struct Case {
        const char* control;
        const char* replies;
        const char* tnum;
    };
    const Case cases[] = {
        // The play button draws the second "get_state", not the first.
        {"btnPlay",
         "{get_state: {seq: [{ok: R({secs_remaining: 5})}, {ok: R({secs_remaining: 7, running: "
         "true})}]}}",
         "00:07"},
        {"btnReset", "{get_state: {ok: R({secs_remaining: 1500})}}", "25:00"},
        {"tWater", "{ack_water: {ok: R({secs_remaining: 42})}}", "00:42"},
        // A failed command ends the action: nothing further is sent or drawn.
        {"btnSkip", "{skip: {err: 'boom'}, get_state: {ok: R({secs_remaining: 9})}}", "00:01"},
    };
    PageHost page(with_config("index.html"));
    wait_started(page);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        // Each case starts from a clock of 00:01, which is what a failed action leaves showing.
        draw(page, "{secs_remaining: 1}");
        // R is bound to the harness's record function before the replies object is evaluated, and
        // each key becomes one setReply.
        page.exec(std::string("const R = window.__VL_TEST__.record; const t = ") + c.replies +
                  "; for (const k in t) window.__VL_TEST__.setReply(k, t[k]);");
        page.click(c.control);
        EXPECT_EQ(text_of(page, "tnum"), c.tnum);
    }
    // Startup sent one get_state, play two and reset one, 1 + 2 + 1 = 4. The water acknowledgement
    // draws its own reply and the failed skip adds none.
    EXPECT_EQ(page.eval("window.__VL_TEST__.commands().filter((c) => c === 'get_state').length"),
              "4")
        << "the failed skip sent no get_state";
}

TEST(MainControls, DurationButtonsLightTheChosenLength) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    // Texts of buttons with class on, joined by commas; one lit button gives just its text.
    const std::string lit =
        "[...document.querySelectorAll('.db')].filter((b) => b.classList.contains('on')).map((b) "
        "=> b.textContent).join()";
    EXPECT_EQ(page.text(lit), "20 min");
    forget_calls(page);
    // Duration buttons carry data-mins but no id, while click takes an element id, so one is given
    // before clicking.
    page.exec("document.querySelector('.db[data-mins=\"25\"]').id = 'db25'");
    page.click("db25");
    // A chosen length sends set_work_dur with the minutes as a number, then get_state.
    EXPECT_EQ(
        page.eval("window.__VL_TEST__.calls"),
        "[{\"cmd\":\"set_work_dur\",\"args\":{\"mins\":25}},{\"cmd\":\"get_state\",\"args\":{}}]");
    EXPECT_EQ(page.text(lit), "25 min");

    // A refused change leaves the lit button as it was.
    page.exec("window.__VL_TEST__.setReply('set_work_dur', {err: 'bad'})");
    page.exec("document.querySelector('.db[data-mins=\"15\"]').id = 'db15'");
    page.click("db15");
    EXPECT_EQ(page.text(lit), "25 min");

    // A fresh copy of the page lights "20 min" whatever the record says.
    PageHost fresh(
        with_config("index.html",
                    "{replies: {get_state: {ok: {work_dur: 25, secs_remaining: 1500, "
                    "total_secs: 1500, phase: 'work', sessions_done: 0, sessions_until_long: 4, "
                    "eyes: 100, water: 100, posture: 100, degradation: 0}}}}"));
    wait_started(fresh);
    EXPECT_EQ(fresh.text(lit), "20 min");
}

// The texts of the lit duration buttons.
std::string lit_durations(PageHost& page) {
    return page.text(
        "[...document.querySelectorAll('.db')].filter((b) => b.classList.contains('on')).map((b) "
        "=> b.textContent).join()");
}

// A page loaded again after its web process died, in its own view or in a new
// one, lights the duration button its window lit; a window opened anew, or
// one whose page lit none, lights "20 min".
TEST(DurationRevival, ARevivedPageLightsTheButtonItsWindowLit) {
    // own_view reloads the same host; new_view and opened_anew both open a new host, told apart by
    // the third argument to open_main_page.
    enum class Load { own_view, new_view, opened_anew };
    struct Case {
        const char* what;
        const char* pressed_in;  // the window whose page pressed the buttons
        std::vector<int> presses;
        const char* label;  // the window loaded again
        Load load;
        const char* lit;
    };
    const Case cases[] = {
        {"revived in its own view", "main", {25}, "main", Load::own_view, "25 min"},
        {"revived in a new view", "main", {25, 15}, "main", Load::new_view, "15 min"},
        {"back to the usual length", "main", {25, 20}, "main", Load::new_view, "20 min"},
        {"nothing pressed", "main", {}, "main", Load::new_view, "20 min"},
        {"another window's press", "eye", {25}, "main", Load::new_view, "20 min"},
        {"the eye-care window", "eye", {15}, "eye", Load::new_view, "15 min"},
        {"opened anew", "main", {25}, "main", Load::opened_anew, "20 min"},
    };
    constexpr long long kStart = 1700000000000;
    // A 1500-second work record, drawn as 25:00, which confirms the loaded page has started before
    // its lit button is read.
    const char* kRecord = "{phase: 'work', work_dur: 25, secs_remaining: 1500, total_secs: 1500}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Opened under the pressing window's label and answered with an empty record before any
        // button is pressed.
        auto before = open_main_page(c.pressed_in, kStart, false, false);
        answer_start(*before, "{}");
        for (int mins : c.presses) {
            const std::string id = "db" + std::to_string(mins);
            before->exec("document.querySelector('.db[data-mins=\"" + std::to_string(mins) +
                         "\"]').id = " + js(id));
            before->click(id);
            // Each press must light its own length before the reload; the last press decides, so
            // 25 then 15 expects 15 and 25 then 20 expects 20.
            ASSERT_EQ(lit_durations(*before), std::to_string(mins) + " min");
        }

        // Stays empty for own_view, so page below refers to before.
        std::unique_ptr<PageHost> fresh;
        if (c.load == Load::own_view) {
            reload_revived(*before, kStart + 10000);
        } else {
            // The new page is opened under c.label, so a press in the eye window does not carry to
            // a main page, while an eye page keeps its own.
            fresh = open_main_page(c.label, kStart + 10000, c.load == Load::new_view);
        }
        PageHost& page = fresh ? *fresh : *before;
        answer_start(page, kRecord);
        EXPECT_EQ(text_of(page, "tnum"), "25:00");
        EXPECT_EQ(lit_durations(page), c.lit);
    }
}

TEST(MainControls, KeyboardClickRunsTheActionOnce) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    forget_calls(page);
    // Focus puts the reset button under the Return key, so the key press is the only input that
    // can activate it.
    page.exec("document.getElementById('btnReset').focus()");
    page.key(GDK_KEY_Return);
    // Waits for the two expected calls, then settles so that a second activation from the same key
    // would show up as extra calls.
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.calls.length === 2"));
    page.settle();
    EXPECT_EQ(commands(page), "[\"reset\",\"get_state\"]");
}

TEST(MainControls, PressesElsewhereDoNothing) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    forget_calls(page);
    // Elements that show state or text; clicking each is expected to send no command.
    for (const char* where : {"rc", "logo", "alert", "hint-line", "hpill"}) {
        SCOPED_TRACE(where);
        page.click(where);
    }
    EXPECT_EQ(commands(page), "[]");
}

TEST(MainControls, FailedOpenMiniIsLogged) {
    PageHost page(with_config("index.html", "{replies: {open_mini: {err: 'no mini window'}}}"));
    wait_started(page);
    const std::string before = page.eval("document.body.innerHTML");
    page.click("btnMini");
    // The failure becomes one console error carrying the error text, not an unhandled rejection,
    // and the body markup stays as before.
    EXPECT_EQ(page.eval("window.__VL_TEST__.consoleLines"),
              "[{\"level\":\"error\",\"text\":\"open_mini error: no mini window\"}]");
    EXPECT_EQ(page.eval("window.__VL_TEST__.rejections"), "[]");
    EXPECT_EQ(page.eval("document.body.innerHTML"), before);
}

}  // namespace
}  // namespace verdalune::testkit
