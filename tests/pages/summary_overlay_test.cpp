// The daily summary overlay and its share action.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// One page is shared by every test of the suite: page_ is reached from the static suite set-up, so
// it outlives single tests, and SetUp and open clear what earlier tests left on it.
class SummaryOverlay : public SharedPage<SummaryOverlay> {
public:
    static constexpr const char* kPage = "index.html";

protected:
    // The base set-up has to run first, since it is what makes page_ before its clock is moved on.
    static void SetUpTestSuite() {
        SharedPage::SetUpTestSuite();
        page_->advance(3000);  // past the update check
    }
    // Clears the recorded commands so that commands() in a test sees only that test's calls, as
    // the exact lists compared in ShowsTheDayAsReceived and
    // ClosesOnTheCloseButtonAndTheBackdropOnly need.
    void SetUp() override { forget_calls(page()); }
    // Opens the overlay on a summary: the example day changed by overrides.
    void open(const std::string& overrides) {
        // Drops an overlay left by an earlier test or loop pass, so the check below proves a new
        // overlay was made rather than finding the old one.
        page().exec("document.getElementById('summaryOverlay')?.remove()");
        // The reply is set before the click that fetches it; overrides is spliced in as JavaScript
        // text, so it must be a valid object literal such as "{sessions: 9}".
        page().exec(
            "window.__VL_TEST__.setReply('get_daily_summary', {ok: window.__VL_TEST__.summary(" +
            overrides + ")})");
        page().click("btnSummary");
        // An ASSERT in a helper only returns from the helper, so callers go on reading whatever is
        // there after a failed open.
        ASSERT_TRUE(page().truth("!!document.getElementById('summaryOverlay')"));
    }
    // The overlay's pieces, found by their place in the layout.
    std::string score() { return page().text(kCard + ".children[1].textContent"); }
    // style.color reads back in the browser's rgb form, so tests pass the expected hex colour
    // through rgb() on the same page before comparing.
    std::string score_colour() { return page().text(kCard + ".children[1].style.color"); }
    std::string grade() { return page().text(kCard + ".children[2].textContent"); }
    std::string grade_colour() { return page().text(kCard + ".children[2].style.color"); }
    // Rows are counted from 0 in layout order (0 sessions, 1 focus time, 2 blinks, 3 water, 4
    // posture), and each row's last child holds its value.
    std::string row_value(int i) {
        return page().text(kRows + ".children[" + std::to_string(i) + "].lastChild.textContent");
    }
    std::string row_colour(int i) {
        return page().text(kRows + ".children[" + std::to_string(i) + "].lastChild.style.color");
    }

    // These are JavaScript expressions kept as text. Members are initialised in declaration order,
    // so kBox must stay above kCard and kRows, which are built from it.
    const std::string kBox = "document.getElementById('summaryOverlay').firstChild";
    const std::string kCard = kBox + ".children[1]";
    const std::string kRows = kBox + ".children[2]";
};

TEST_F(SummaryOverlay, ScoreColourAndGradeSteps) {
    struct Case {
        double avg;
        const char* score;
        const char* colour;
        const char* grade;
    };
    const Case cases[] = {
        {100, "100%", "#3affb4", "Great"}, {80, "80%", "#3affb4", "Great"},
        {79.6, "80%", "#ffcc44", "Okay"},  {60, "60%", "#ffcc44", "Okay"},
        {59.9, "60%", "#ffcc44", "Rough"}, {55, "55%", "#ffcc44", "Rough"},
        {50, "50%", "#ffcc44", "Rough"},   {49.9, "50%", "#ff6644", "Rough"},
        {40, "40%", "#ff6644", "Rough"},   {39.9, "40%", "#ff6644", "Critical"},
        {72.5, "73%", "#ffcc44", "Okay"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.avg);
        // std::to_string writes six decimals ("79.600000"), which is still a valid JavaScript
        // number.
        open("{avg_health: " + std::to_string(c.avg) + "}");
        EXPECT_EQ(score(), c.score);
        EXPECT_EQ(score_colour(), rgb(page(), c.colour));
        EXPECT_EQ(grade(), c.grade);
        EXPECT_EQ(grade_colour(), rgb(page(), c.colour));
    }
}

// Under an hour the time is shown as minutes alone; from 60 it is hours and unpadded minutes, so
// 125 gives "2h 5m". The colour is green from 60, yellow from 20 and red below.
TEST_F(SummaryOverlay, FocusTimeTextAndColour) {
    struct Case {
        int mins;
        const char* shown;
        const char* colour;
    };
    for (const Case& c :
         {Case{59, "59m", "#ffcc44"}, Case{60, "1h 0m", "#3affb4"}, Case{125, "2h 5m", "#3affb4"},
          Case{0, "0m", "#ff6644"}, Case{20, "20m", "#ffcc44"}, Case{19, "19m", "#ff6644"}}) {
        SCOPED_TRACE(c.mins);
        open("{focus_mins: " + std::to_string(c.mins) + "}");
        EXPECT_EQ(row_value(1), c.shown);
        EXPECT_EQ(row_colour(1), rgb(page(), c.colour));
    }
}

// Each row shows its number as given. The colours are checked at three points per field: sessions
// 4, 3 and 1, blinks 8, 4 and 3, water 4, 2 and 1, posture 4, 2 and 0.
TEST_F(SummaryOverlay, RowsAreColouredAtTheirMarks) {
    struct Case {
        const char* field;
        int row;
        int value;
        const char* colour;
    };
    const Case cases[] = {
        {"sessions", 0, 4, "#3affb4"}, {"sessions", 0, 3, "#ffcc44"}, {"sessions", 0, 1, "#ff6644"},
        {"blinks", 2, 8, "#3affb4"},   {"blinks", 2, 4, "#ffcc44"},   {"blinks", 2, 3, "#ff6644"},
        {"water", 3, 4, "#3affb4"},    {"water", 3, 2, "#ffcc44"},    {"water", 3, 1, "#ff6644"},
        {"posture", 4, 4, "#3affb4"},  {"posture", 4, 2, "#ffcc44"},  {"posture", 4, 0, "#ff6644"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.field << " " << c.value);
        open(std::string("{") + c.field + ": " + std::to_string(c.value) + "}");
        EXPECT_EQ(row_value(c.row), std::to_string(c.value));
        EXPECT_EQ(row_colour(c.row), rgb(page(), c.colour));
    }
}

// textContent runs every text node together with no spaces. The figures other than the date come
// from the example day, and the date is shown exactly as received.
TEST_F(SummaryOverlay, ShowsTheDayAsReceived) {
    open("{date: '2025-03-13'}");
    EXPECT_EQ(
        page().text(kBox + ".textContent"),
        "Today's Summary2025-03-13✕Daily Health Score72%Okay⏱ Sessions3🧠 Focus "
        "time45m👁 Blink checks6"
        "💧 Water refills2🪑 Posture resets1\"Not bad. Your body noticed the effort.\"Share "
        "#MyScreenToday");
    // The only command is the one fetch made by open, since SetUp cleared the earlier ones.
    EXPECT_EQ(commands(page()), "[\"get_daily_summary\"]");
}

// opened records each call to open a window (url, target, features). It is emptied first so that
// the length counts only this click.
TEST_F(SummaryOverlay, ShareOpensTheComposeAddressOnce) {
    open("{}");
    page().exec("window.__VL_TEST__.opened.length = 0");
    page().click("shareSummaryBtn");
    EXPECT_EQ(page().eval("window.__VL_TEST__.opened.length"), "1");
    EXPECT_EQ(page().text("window.__VL_TEST__.opened[0].target"), "_blank");
    EXPECT_EQ(page().text("window.__VL_TEST__.opened[0].features"), "noopener,noreferrer");
    // The share text is the example day's figures, tagline and hashtag, percent-encoded: spaces as
    // %20, line breaks as %0A, and the middle dot as its two UTF-8 bytes.
    EXPECT_EQ(page().text("window.__VL_TEST__.opened[0].url"),
              "https://x.com/intent/tweet?text="
              "My%20Verdalune%20score%20today%3A%2072%25%20health%0A"
              "3%20sessions%20%C2%B7%2045m%20focus%20%C2%B7%206%20blinks%20%C2%B7%202x%20water%0A"
              "%22Not%20bad.%20Your%20body%20noticed%20the%20effort.%22%0A"
              "%0A"
              "%23MyScreenToday%20https%3A%2F%2Fverdalune.app");
    // Sharing leaves the overlay open.
    EXPECT_TRUE(page().truth("!!document.getElementById('summaryOverlay')"));
}

// The apostrophe, parentheses, "!", "~", "*", "_", "-" and "." stay literal while spaces and
// quotes are escaped, the same set encodeURIComponent leaves alone. The 125 minutes appear as "2h
// 5m" here too.
TEST_F(SummaryOverlay, ShareTextKeepsTheUnreservedCharacters) {
    open("{tagline: \"It's (nearly) done! ~*_-.\", focus_mins: 125, sessions: 12}");
    page().exec("window.__VL_TEST__.opened.length = 0");
    page().click("shareSummaryBtn");
    const std::string url = page().text("window.__VL_TEST__.opened[0].url");
    EXPECT_NE(url.find("%0A12%20sessions%20%C2%B7%202h%205m%20focus%20"), std::string::npos) << url;
    EXPECT_NE(url.find("%22It's%20(nearly)%20done!%20~*_-.%22%0A"), std::string::npos) << url;
}

TEST_F(SummaryOverlay, ClosesOnTheCloseButtonAndTheBackdropOnly) {
    open("{}");
    // Inside the content: title, score card, a row, the tagline.
    for (const std::string& inside : {kBox + ".children[0].firstChild.firstChild", kCard,
                                      kRows + ".children[2]", kBox + ".children[3]"}) {
        SCOPED_TRACE(inside);
        // click takes an element id, so each target is given the id 'probe' for the press and
        // loses it afterwards; otherwise the next pass would find an earlier probe first.
        page().exec("(" + inside + ").id = 'probe'");
        page().click("probe");
        page().exec("document.getElementById('probe')?.removeAttribute('id')");
        EXPECT_TRUE(page().truth("!!document.getElementById('summaryOverlay')"));
    }
    // The darkened area beside the content.
    page().exec(
        "const p = document.createElement('div'); p.id = 'edge'; "
        "p.style.cssText = "
        "'position:fixed;left:2px;top:2px;width:10px;height:10px;pointer-events:none';"
        "document.body.append(p);");
    page().click("edge");
    EXPECT_FALSE(page().truth("!!document.getElementById('summaryOverlay')"));

    open("{}");
    page().click("closeSummary");
    EXPECT_FALSE(page().truth("!!document.getElementById('summaryOverlay')"));
    // There are two fetches, one for each open in this test.
    EXPECT_EQ(commands(page()), "[\"get_daily_summary\",\"get_daily_summary\"]");
}

TEST_F(SummaryOverlay, AFailedFetchKeepsWhatIsShown) {
    open("{sessions: 9}");
    page().exec("window.__VL_TEST__.setReply('get_daily_summary', {err: 'no summary'})");
    // This clicks directly rather than calling open, which would first remove the shown overlay
    // and make the test pointless.
    page().exec("document.getElementById('btnSummary').click()");
    page().settle();
    // A failed fetch adds no second overlay, and the earlier figures (9 sessions) stay.
    EXPECT_TRUE(page().truth("document.querySelectorAll('#summaryOverlay').length === 1"));
    EXPECT_EQ(row_value(0), "9");
}

TEST_F(SummaryOverlay, ANewSummaryReplacesTheOld) {
    open("{sessions: 1}");
    page().exec(
        "window.__VL_TEST__.setReply('get_daily_summary', {ok: "
        "window.__VL_TEST__.summary({sessions: 5})})");
    // A successful second fetch leaves exactly one overlay, holding the new figures.
    page().exec("document.getElementById('btnSummary').click()");
    page().settle();
    EXPECT_TRUE(page().truth("document.querySelectorAll('#summaryOverlay').length === 1"));
    EXPECT_EQ(row_value(0), "5");
}

// What a window's page showed of the summary when its web process died: the
// page loaded again in a new view shows the summary it had open, with the
// figures it was opened with (not fetched anew) and beneath the break's
// overlay; a summary closed before, another window's, or one open before the
// window was opened anew (a first load, which shows none) is not shown.
TEST(SummaryRevival, ARevivedPageShowsTheSummaryItHadOpen) {
    struct Case {
        const char* what;
        std::vector<std::string> before;  // steps on the main window's page, T its harness
        const char* label;                // the window whose page is loaded again
        bool opened_anew;                 // the window opened anew before the crash
        const char* record;               // what its start-up's "get_state" answers
        const char* sessions;             // the summary's sessions row, or nullptr for none
        bool under_break;
    };
    // Each step builds on T, which the loop below defines in front of every step before it runs.
    auto opening = [](int sessions) {
        return "T.setReply('get_daily_summary', {ok: T.summary({sessions: " +
               std::to_string(sessions) + "})}); document.getElementById('btnSummary').click();";
    };
    const std::string close = "document.getElementById('closeSummary').click();";
    // Clicking the overlay's root element is a press on its backdrop rather than on its content.
    const std::string backdrop = "document.getElementById('summaryOverlay').click();";
    const std::string show_break =
        "T.emit('show-break', T.record({phase: 'short', sessions_done: 1}));";
    // These are what get_state answers on the loaded-again page. A short-break record is what
    // makes that page show the break's overlay.
    const char* kWork = "{phase: 'work', sessions_done: 1}";
    const char* kBreak = "{phase: 'short', sessions_done: 1}";
    const Case cases[] = {
        {"open", {opening(9)}, "main", false, kWork, "9", false},
        {"open over a break", {opening(9), show_break}, "main", false, kBreak, "9", true},
        {"replaced by a newer one", {opening(1), opening(5)}, "main", false, kWork, "5", false},
        {"closed on its button", {opening(9), close}, "main", false, kWork, nullptr, false},
        {"closed on its backdrop", {opening(9), backdrop}, "main", false, kWork, nullptr, false},
        {"open in another window", {opening(9)}, "eye", false, kBreak, nullptr, true},
        {"open in the window's page before it was opened anew",
         {opening(9)},
         "main",
         true,
         kWork,
         nullptr,
         false},
    };
    constexpr long long kStart = 1700000000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = open_main_page("main", kStart, false, false);
        answer_start(*before, "{phase: 'work', sessions_done: 1}");
        before->advance(3000);  // past the update check
        for (const std::string& step : c.before) {
            // A step that ends in a statement gives "null". Any other result stops the case, with
            // the step printed.
            ASSERT_EQ(before->exec("const T = window.__VL_TEST__; " + step), "null") << step;
            // Settling after each step lets its fetch be answered before the next step, so in
            // "replaced by a newer one" the 5-session summary is the last one shown.
            before->settle();
        }

        if (c.opened_anew) {
            // A first load shows no summary, whatever the window's last page had.
            auto anew = open_main_page(c.label, kStart + 5000, false);
            answer_start(*anew, c.record);
            EXPECT_FALSE(anew->truth("!!document.getElementById('summaryOverlay')"));
        }
        // This load passes true where the first load above passes false, and it is made at a later
        // clock than the pages before.
        auto page = open_main_page(c.label, kStart + 10000, true);
        answer_start(*page, c.record);
        EXPECT_EQ(page->truth("!!document.getElementById('breakOverlay')"), c.under_break);
        if (!c.sessions) {
            EXPECT_FALSE(page->truth("!!document.getElementById('summaryOverlay')"));
            continue;
        }
        ASSERT_TRUE(page->truth("document.querySelectorAll('#summaryOverlay').length === 1"));
        EXPECT_EQ(page->text("document.getElementById('summaryOverlay').firstChild.children[2]"
                             ".children[0].lastChild.textContent"),
                  c.sessions);
        // The revived page shows the figures it kept, so no fetch may appear among its commands.
        EXPECT_EQ(commands(*page).find("get_daily_summary"), std::string::npos)
            << "the summary was fetched anew";
        // closest() climbs from whatever lies on top at that point to the nearest overlay root, so
        // the id names the uppermost overlay.
        EXPECT_EQ(page->text("document.elementFromPoint(210, 300).closest('[id$=Overlay]').id"),
                  c.under_break ? "breakOverlay" : "summaryOverlay");
        // Closed (beneath a break's overlay, by script), it stays closed
        // through the next revival.
        page->exec(close);
        page->settle();
        auto again = open_main_page(c.label, kStart + 20000, true);
        answer_start(*again, c.record);
        EXPECT_FALSE(again->truth("!!document.getElementById('summaryOverlay')"));
    }
}

}  // namespace
}  // namespace verdalune::testkit
