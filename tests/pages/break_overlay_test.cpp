// The break overlay: shown on "show-break", counted down on the page's own
// one-second timer, ended by its two buttons.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

void show_break(PageHost& page, const std::string& overrides) {
    page.exec("window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record(" + overrides +
              "))");
}

std::string countdown(PageHost& page) { return text_of(page, "overlayCountdown"); }

double bar_percent(PageHost& page) {
    return page.number("parseFloat(document.getElementById('overlayBar').style.width || '100')");
}

bool overlay_shown(PageHost& page) {
    return page.truth("document.querySelectorAll('#breakOverlay').length === 1");
}

class BreakOverlay : public testing::Test {
protected:
    void SetUp() override {
        page_ = std::make_unique<PageHost>(with_config("index.html"));
        wait_started(*page_);
        page_->advance(3000);  // past the update check
        forget_calls(*page_);
    }
    PageHost& page() { return *page_; }
    std::unique_ptr<PageHost> page_;
};

TEST_F(BreakOverlay, ShortBreakCountsDownToZeroAndThenWaits) {
    show_break(page(), "{phase: 'short', short_break: 5, exercise: 'Roll your shoulders slowly.'}");
    ASSERT_TRUE(overlay_shown(page()));
    EXPECT_EQ(countdown(page()), "05:00");
    EXPECT_EQ(bar_percent(page()), 100);
    EXPECT_TRUE(page().truth("document.getElementById('overlayBtn').disabled"));
    EXPECT_EQ(style_of(page(), "overlayBtn", "opacity"), "0.35");
    EXPECT_EQ(page().text("document.getElementById('breakOverlay').textContent"),
              "☕Short BreakSTAND UP · STRETCH · BREATHE05:00remainingRoll your shoulders slowly."
              "Start Work Session ▶Skip break");

    struct Step {
        int ms;
        const char* shown;
        double bar;
        bool enabled;
    };
    for (const Step& s :
         {Step{999, "05:00", 100, false}, Step{1, "04:59", 299.0 / 3, false},
          Step{1000, "04:58", 298.0 / 3, false}, Step{297000, "00:01", 1.0 / 3, false},
          Step{1000, "00:00", 0, true}, Step{60000, "00:00", 0, true}}) {
        SCOPED_TRACE(s.shown);
        page().advance(s.ms);
        EXPECT_EQ(countdown(page()), s.shown);
        EXPECT_NEAR(bar_percent(page()), s.bar, 1e-3);
        EXPECT_EQ(page().truth("document.getElementById('overlayBtn').disabled"), !s.enabled);
    }
    EXPECT_EQ(style_of(page(), "overlayBtn", "opacity"), "1");
    EXPECT_EQ(style_of(page(), "overlayBtn", "cursor"), "pointer");
    EXPECT_EQ(page().text("document.getElementById('overlayBtn').textContent"),
              "Start Work Session ▶");
    // Reaching zero ends nothing: the core hears of the break's end only from a button.
    EXPECT_TRUE(overlay_shown(page()));
    EXPECT_EQ(commands(page()), "[]");
    EXPECT_EQ(page().number("window.__VL_TEST__.clock.pending()"), 0)
        << "the countdown timer was stopped";
}

TEST_F(BreakOverlay, LongBreakStartsFromItsFullLength) {
    show_break(page(),
               "{phase: 'long', long_break: 10, short_break: 5, secs_remaining: 17, exercise: ''}");
    EXPECT_EQ(countdown(page()), "10:00");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "09:59");
    EXPECT_NEAR(bar_percent(page()), 100.0 * 599 / 600, 1e-3);
    // Neither event corrects the page's own count.
    draw(page(), "{phase: 'long', secs_remaining: 600, total_secs: 600}");
    page().exec("window.__VL_TEST__.emit('phase-changed', 'long')");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "09:58");
}

TEST_F(BreakOverlay, EmptyOrMissingExerciseShowsTheFallback) {
    struct Case {
        const char* record;
        const char* icon_and_heading;
        const char* text;
    };
    const Case cases[] = {
        {"{phase: 'short', exercise: ''}", "☕Short Break", "STAND UP · STRETCH · BREATHE"},
        {"{phase: 'long', exercise: ''}", "🌿Long Break", "TAKE A REAL BREAK · MOVE YOUR BODY"},
        {"(() => { const r = window.__VL_TEST__.record({phase: 'long'}); delete r.exercise; return "
         "r; })()",
         "🌿Long Break", "TAKE A REAL BREAK · MOVE YOUR BODY"},
        {"{phase: 'work', exercise: 'Look far away.'}", "☕Short Break", "Look far away."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        page().exec("window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record(" +
                    std::string(c.record) + "))");
        const std::string kids = "document.getElementById('breakOverlay').children";
        EXPECT_EQ(page().text(kids + "[0].textContent + " + kids + "[1].textContent"),
                  c.icon_and_heading);
        EXPECT_EQ(page().text(kids + "[6].textContent"), c.text);
    }
}

TEST_F(BreakOverlay, StartDoesNothingUntilZeroThenEndsTheBreakOnce) {
    page().exec(
        "window.__VL_TEST__.setReply('get_state', {ok: window.__VL_TEST__.record({running: true, "
        "secs_remaining: 1199})})");
    show_break(page(), "{phase: 'short', short_break: 1}");
    page().advance(30000);
    page().click("overlayBtn");
    EXPECT_TRUE(overlay_shown(page()));
    EXPECT_EQ(commands(page()), "[]");
    page().advance(30000);
    page().click("overlayBtn");
    EXPECT_FALSE(page().truth("!!document.getElementById('breakOverlay')"));
    EXPECT_EQ(commands(page()), "[\"dismiss_break\",\"get_state\"]");
    // The main page shows the running work phase the reply holds.
    EXPECT_EQ(text_of(page(), "tnum"), "19:59");
    EXPECT_EQ(text_of(page(), "btnPlay"), "⏸");
}

TEST_F(BreakOverlay, SkipEndsTheBreakAtOnce) {
    show_break(page(), "{phase: 'long', long_break: 10}");
    page().advance(3000);
    page().click("overlaySkip");
    EXPECT_FALSE(page().truth("!!document.getElementById('breakOverlay')"));
    EXPECT_EQ(commands(page()), "[\"dismiss_break\",\"get_state\"]");
    EXPECT_EQ(page().number("window.__VL_TEST__.clock.pending()"), 0)
        << "the countdown was stopped";
}

TEST_F(BreakOverlay, ASecondShowBreakReplacesTheFirst) {
    show_break(page(), "{phase: 'short', short_break: 5}");
    page().advance(3000);
    EXPECT_EQ(countdown(page()), "04:57");
    show_break(page(), "{phase: 'long', long_break: 10}");
    EXPECT_TRUE(overlay_shown(page()));
    EXPECT_EQ(countdown(page()), "10:00");
    // Only the new overlay's timer counts: one second a second.
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "09:59");
    EXPECT_EQ(page().number("window.__VL_TEST__.clock.pending()"), 1);
}

TEST_F(BreakOverlay, SecondsThatPassWhileTheTimerIsHeldBackStillCount) {
    show_break(page(), "{phase: 'short', short_break: 5}");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "04:59");
    // A hidden page's timer fires late: ten seconds pass before its next firing.
    page().exec("window.__VL_TEST__.clock.jump(9000)");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "04:49");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "04:48");
    // Held back past the end: the break is over at the next firing, not later.
    page().exec("window.__VL_TEST__.clock.jump(400000)");
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "00:00");
    EXPECT_FALSE(page().truth("document.getElementById('overlayBtn').disabled"));
}

TEST_F(BreakOverlay, CountsOnWhileThePageIsHidden) {
    ASSERT_TRUE(page().set_visible(false));
    show_break(page(), "{phase: 'short', short_break: 5}");
    ASSERT_TRUE(overlay_shown(page()));
    page().advance(3000);
    EXPECT_EQ(countdown(page()), "04:57");
    EXPECT_NEAR(bar_percent(page()), 100.0 * 297 / 300, 1e-3);
    ASSERT_TRUE(page().set_visible(true));
    page().advance(1000);
    EXPECT_EQ(countdown(page()), "04:56");
}

TEST_F(BreakOverlay, OpensAboveTheSummaryWhichOutlastsIt) {
    page().click("btnSummary");
    ASSERT_TRUE(page().truth("!!document.getElementById('summaryOverlay')"));
    show_break(page(), "{phase: 'short'}");
    EXPECT_EQ(page().text("document.elementFromPoint(210, 300).closest('[id$=Overlay]').id"),
              "breakOverlay");
    EXPECT_EQ(page().text("getComputedStyle(document.getElementById('breakOverlay')).zIndex"),
              "999");
    page().click("overlaySkip");
    EXPECT_EQ(page().text("document.elementFromPoint(210, 300).closest('[id$=Overlay]').id"),
              "summaryOverlay");
    EXPECT_EQ(page().text("document.getElementById('summaryOverlay').textContent.includes('72')"),
              "true");
}

TEST_F(BreakOverlay, CoversTheMainPageControls) {
    show_break(page(), "{phase: 'short'}");
    for (const char* control : {"btnPlay", "btnReset", "tWater"}) {
        SCOPED_TRACE(control);
        EXPECT_EQ(
            page().text("(() => { const r = document.getElementById('" + std::string(control) +
                        "').getBoundingClientRect(); return document.elementFromPoint(r.left + "
                        "r.width / 2, "
                        "r.top + r.height / 2).closest('#breakOverlay') !== null; })()"),
            "true");
    }
}

// ---- a page loaded again after its web process died

constexpr const char* kRevivedHoldingState = "{revived: true, replies: {get_state: {hold: true}}}";

// A revived page did not hear the break's "show-break": the record it fetches
// at start-up opens the overlay. A first load (the eye-care window's page,
// opened by the break) and a revival in the work phase open none.
TEST(BreakRevival, TheRecordFetchedAtStartUpOpensTheOverlayOnlyOnARevival) {
    struct Case {
        const char* what;
        bool revived;
        const char* record;
        const char* drawn;    // the phase label the record is drawn with
        const char* overlay;  // its text, or nullptr for none
        const char* a_second_later;
    };
    const Case cases[] = {
        {"revived in a short break", true,
         "{phase: 'short', short_break: 5, sessions_done: 1, exercise: 'Roll your shoulders "
         "slowly.', secs_remaining: 300, total_secs: 300}",
         "SHORT BREAK",
         "☕Short BreakSTAND UP · STRETCH · BREATHE05:00remainingRoll your shoulders slowly."
         "Start Work Session ▶Skip break",
         "04:59"},
        {"revived in a long break", true,
         "{phase: 'long', long_break: 10, sessions_done: 4, exercise: '', secs_remaining: 600, "
         "total_secs: 600}",
         "LONG BREAK",
         "🌿Long BreakTAKE A REAL BREAK · MOVE YOUR BODY10:00remainingTAKE A REAL BREAK · MOVE "
         "YOUR BODYStart Work Session ▶Skip break",
         "09:59"},
        {"revived in the work phase", true, "{phase: 'work', sessions_done: 1, running: true}",
         "FOCUS", nullptr, nullptr},
        {"first load in a short break", false,
         "{phase: 'short', short_break: 5, sessions_done: 3, exercise: 'Blink slowly.'}",
         "SHORT BREAK", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PageHost page(with_config("index.html", c.revived
                                                    ? kRevivedHoldingState
                                                    : "{replies: {get_state: {hold: true}}}"));
        ASSERT_EQ(page.truth("window.__VL_REVIVED__ === true"), c.revived);
        answer_start(page, c.record);
        // The record is drawn as on any start.
        EXPECT_EQ(text_of(page, "tphase"), c.drawn);
        if (!c.overlay) {
            EXPECT_FALSE(page.truth("!!document.getElementById('breakOverlay')"));
            continue;
        }
        ASSERT_TRUE(overlay_shown(page));
        EXPECT_EQ(page.text("document.getElementById('breakOverlay').textContent"), c.overlay);
        EXPECT_EQ(bar_percent(page), 100);
        EXPECT_TRUE(page.truth("document.getElementById('overlayBtn').disabled"));
        page.advance(1000);
        EXPECT_EQ(countdown(page), c.a_second_later);
    }
}

// The overlay keeps its count in the program's local storage; the page loaded
// again, in its own view or in a new one, counts on from it, less the whole
// seconds since, for the same break only, and ends its seconds when the kept
// count's do.
TEST(BreakRevival, ARevivedPageCountsOnFromTheCountItKept) {
    struct Case {
        const char* what;
        bool skipped_before;  // the break was ended before the page was lost
        long long later_ms;   // how much later by the clock the page is revived
        bool new_view;        // revived in a new view of its window
        const char* record;   // what "get_state" answers it
        const char* shown;
        double bar;
        bool start_enabled;
    };
    const char* kSameBreak = "{phase: 'short', short_break: 5, sessions_done: 1}";
    const Case cases[] = {
        {"7.5 s later", false, 7500, false, kSameBreak, "04:50", 100.0 * 290 / 300, false},
        {"7.5 s later, in a new view", false, 7500, true, kSameBreak, "04:50", 100.0 * 290 / 300,
         false},
        {"with the clock set back", false, -60000, false, kSameBreak, "04:57", 100.0 * 297 / 300,
         false},
        {"after the count would have run out", false, 400000, false, kSameBreak, "00:00", 0, true},
        {"after the count would have run out, in a new view", false, 400000, true, kSameBreak,
         "00:00", 0, true},
        {"in the next break", false, 7500, false,
         "{phase: 'short', short_break: 5, sessions_done: 2}", "05:00", 100, false},
        {"in a long break after as many sessions", false, 7500, false,
         "{phase: 'long', long_break: 10, sessions_done: 1}", "10:00", 100, false},
        {"after the break was skipped", true, 7500, false, kSameBreak, "05:00", 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = open_main_page("main", 1700000000000, false, false);
        answer_start(*first, "{}");
        first->advance(3000);  // past the update check
        show_break(*first, "{phase: 'short', short_break: 5, sessions_done: 1}");
        first->advance(3000);
        ASSERT_EQ(countdown(*first), "04:57");
        if (c.skipped_before) {
            first->click("overlaySkip");
            ASSERT_FALSE(first->truth("!!document.getElementById('breakOverlay')"));
        }

        const long long at = 1700000006000 + c.later_ms;
        std::unique_ptr<PageHost> fresh;
        if (c.new_view) {
            fresh = open_main_page("main", at, true);
        } else {
            reload_revived(*first, at);
        }
        PageHost& page = c.new_view ? *fresh : *first;
        answer_start(page, c.record);
        ASSERT_TRUE(overlay_shown(page));
        EXPECT_EQ(countdown(page), c.shown);
        EXPECT_NEAR(bar_percent(page), c.bar, 1e-3);
        EXPECT_EQ(page.truth("document.getElementById('overlayBtn').disabled"), !c.start_enabled);
        if (c.start_enabled) {
            // Nothing left to count: the start button ends the break.
            forget_calls(page);
            page.click("overlayBtn");
            EXPECT_FALSE(page.truth("!!document.getElementById('breakOverlay')"));
            EXPECT_EQ(commands(page), "[\"dismiss_break\",\"get_state\"]");
        } else {
            const std::string before = countdown(page);
            page.advance(1000);
            EXPECT_NE(countdown(page), before) << "the overlay does not count";
        }
    }
}

// Each window comes back showing what it showed: the eye-care window that a
// break opened never heard that break's "show-break" and shows no overlay for
// it, while the break's other windows, and its own later breaks, show the
// overlay counting on from the break's one kept count. What a window shows is
// its own: another window's word does not count for it. A page lost before its
// start-up had the record comes back as the first load it was.
TEST(BreakRevival, ARevivedWindowShowsTheOverlayItShowed) {
    // A page's first load in a window, with the record it fetches and the
    // break it hears of afterwards, if any; its clock starts at kStart.
    struct Before {
        const char* label;
        const char* opened_in;  // nullptr: lost before its start-up had the record
        const char* show_break;
    };
    struct Case {
        const char* what;
        std::vector<Before> before;
        const char* label;       // the window revived
        bool new_view;           // in a new view
        const char* revived_in;  // the record its start-up fetches
        const char* shown;       // its countdown, or nullptr for no overlay
        const char* half_a_second_later;
    };
    const char* kWork = "{phase: 'work', sessions_done: 2}";
    const char* kOpening = "{phase: 'short', short_break: 5, sessions_done: 3}";
    const char* kLater = "{phase: 'long', long_break: 10, sessions_done: 4}";
    const Case cases[] = {
        {"the eye-care window at the break that opened it",
         {{"eye", kOpening, nullptr}},
         "eye",
         true,
         kOpening,
         nullptr,
         nullptr},
        {"the eye-care window at the break that opened it, in its own view",
         {{"eye", kOpening, nullptr}},
         "eye",
         false,
         kOpening,
         nullptr,
         nullptr},
        {"main beside the eye-care window at the break that opened it",
         {{"main", kWork, kOpening}, {"eye", kOpening, nullptr}},
         "main",
         true,
         kOpening,
         "04:50",
         "04:49"},
        {"the eye-care window at a later break",
         {{"eye", kOpening, kLater}},
         "eye",
         true,
         kLater,
         "09:50",
         "09:49"},
        {"the eye-care window lost before its start-up was done, at the break that opened it",
         {{"eye", nullptr, nullptr}},
         "eye",
         true,
         kOpening,
         nullptr,
         nullptr},
        {"the eye-care window in a break that began while it was dead",
         {{"eye", kOpening, nullptr}},
         "eye",
         true,
         kLater,
         "10:00",
         "10:00"},
    };
    constexpr long long kStart = 1700000000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<PageHost>> pages;
        PageHost* own = nullptr;
        for (const Before& b : c.before) {
            pages.push_back(open_main_page(b.label, kStart, false, !pages.empty()));
            PageHost& page = *pages.back();
            if (std::string(b.label) == c.label) own = &page;
            if (!b.opened_in) continue;
            answer_start(page, b.opened_in);
            page.advance(3000);  // past the update check
            if (b.show_break) {
                show_break(page, b.show_break);
                page.advance(3000);
                ASSERT_TRUE(overlay_shown(page));
            } else {
                ASSERT_FALSE(page.truth("!!document.getElementById('breakOverlay')"));
            }
        }

        // 7.5 s after the last count was kept.
        constexpr long long kRevivedAt = kStart + 6000 + 7500;
        std::unique_ptr<PageHost> fresh;
        if (c.new_view) {
            fresh = open_main_page(c.label, kRevivedAt, true);
        } else {
            ASSERT_TRUE(own);
            reload_revived(*own, kRevivedAt);
        }
        PageHost& page = c.new_view ? *fresh : *own;
        answer_start(page, c.revived_in);
        if (!c.shown) {
            EXPECT_FALSE(page.truth("!!document.getElementById('breakOverlay')"));
            continue;
        }
        ASSERT_TRUE(overlay_shown(page));
        EXPECT_EQ(countdown(page), c.shown);
        // The kept count's second ends half a second after the revival.
        page.advance(500);
        EXPECT_EQ(countdown(page), c.half_a_second_later);
    }
}

// Two windows counting one break, revived in new views at different moments
// of one second: both count on from the break's kept count and end their
// seconds together, so they show one count.
TEST(BreakRevival, WindowsShowingOneBreakComeBackWithOneCount) {
    constexpr long long kStart = 1700000000000;
    const char* kBreak = "{phase: 'long', long_break: 10, sessions_done: 4}";
    std::vector<std::unique_ptr<PageHost>> before;
    for (const char* label : {"main", "eye"}) {
        before.push_back(open_main_page(label, kStart, false, label != std::string("main")));
        answer_start(*before.back(), "{phase: 'work', sessions_done: 3}");
        before.back()->advance(3000);  // past the update check
        show_break(*before.back(), kBreak);
        before.back()->advance(3000);
        ASSERT_EQ(countdown(*before.back()), "09:57");
    }

    auto main = open_main_page("main", kStart + 6000 + 7200, true);
    answer_start(*main, kBreak);
    auto eye = open_main_page("eye", kStart + 6000 + 7700, true);
    answer_start(*eye, kBreak);
    EXPECT_EQ(countdown(*main), "09:50");
    EXPECT_EQ(countdown(*eye), "09:50");
    // Both clocks 8.4 s past the count kept.
    main->advance(1200);
    eye->advance(700);
    EXPECT_EQ(countdown(*main), "09:49");
    EXPECT_EQ(countdown(*eye), "09:49");
}

// A window revived twice in one break: the first revived page keeps the count
// at the moments the kept count's seconds end, so the second comes back with
// its seconds ending at those moments too, whatever part of a second each
// revival fell in.
TEST(BreakRevival, ASecondRevivalInOneBreakEndsItsSecondsWithTheKeptCount) {
    struct Case {
        const char* what;
        int first_into;   // ms into a second of the kept count at the first revival
        int second_into;  // and at the second
        bool new_view;    // the second revival in a new view, not in the first's own
    };
    const Case cases[] = {
        {"early, then late in a second, in its own view", 300, 800, false},
        {"late, then early in a second, in a new view", 800, 300, true},
    };
    constexpr long long kStart = 1700000000000;
    const char* kBreak = "{phase: 'long', long_break: 10, sessions_done: 4}";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto first = open_main_page("main", kStart, false, false);
        answer_start(*first, "{phase: 'work', sessions_done: 3}");
        first->advance(3000);  // past the update check
        show_break(*first, kBreak);
        first->advance(3000);
        ASSERT_EQ(countdown(*first), "09:57");
        // The count kept at kKept: 597 seconds left.
        constexpr long long kKept = kStart + 6000;
        first.reset();

        // 7 whole seconds and first_into ms later: 590 seconds left.
        auto revived = open_main_page("main", kKept + 7000 + c.first_into, true);
        answer_start(*revived, kBreak);
        ASSERT_EQ(countdown(*revived), "09:50");
        // On to the end of the kept count's tenth second: 587 left.
        revived->advance(3000 - c.first_into);
        ASSERT_EQ(countdown(*revived), "09:47");
        EXPECT_EQ(revived->eval("(({remaining, at}) => ({remaining, at}))("
                                "JSON.parse(localStorage.getItem('verdalune.breakCount')))"),
                  "{\"remaining\":587,\"at\":" + std::to_string(kKept + 10000) + "}")
            << "the count is kept at the moment its second ended";

        // Revived again, second_into ms into the kept count's next second.
        const long long again_at = kKept + 10000 + c.second_into;
        std::unique_ptr<PageHost> fresh;
        if (c.new_view) {
            revived.reset();
            fresh = open_main_page("main", again_at, true);
        } else {
            reload_revived(*revived, again_at);
        }
        PageHost& again = fresh ? *fresh : *revived;
        answer_start(again, kBreak);
        EXPECT_EQ(countdown(again), "09:47");
        // The second ends when the kept count's does, not a moment later.
        again.advance(1000 - c.second_into - 1);
        EXPECT_EQ(countdown(again), "09:47");
        again.advance(1);
        EXPECT_EQ(countdown(again), "09:46");
        again.advance(1000);
        EXPECT_EQ(countdown(again), "09:45");
    }
}

// Revived at the moment a work phase ended: the break's "show-break" reached
// the page after it subscribed, before its start-up drew the record. The
// overlay that event opened goes on counting on its own timer; start-up
// neither replaces it nor opens a second one.
TEST(BreakRevival, AShowBreakDuringStartUpIsNotRestarted) {
    PageHost page(with_config("index.html", kRevivedHoldingState));
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.held.length === 1"));
    const char* kBreak = "{phase: 'short', short_break: 5, sessions_done: 1}";
    show_break(page, kBreak);
    page.exec("document.getElementById('breakOverlay').dataset.first = 'yes'");
    page.advance(2500);
    ASSERT_EQ(countdown(page), "04:58");
    answer_start(page, kBreak);
    EXPECT_TRUE(overlay_shown(page));
    EXPECT_EQ(page.text("document.getElementById('breakOverlay').dataset.first"), "yes");
    // The next second ends when the first overlay's does.
    page.advance(500);
    EXPECT_EQ(countdown(page), "04:57");
    page.advance(1000);
    EXPECT_EQ(countdown(page), "04:56");
}

}  // namespace
}  // namespace verdalune::testkit
