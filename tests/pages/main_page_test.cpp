// The main page's drawing of a record: every case draws one record through
// the "state-update" event and reads the page back.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// Circumference for radius 84.5, 2π × 84.5 ≈ 530.93, the dash offset of an empty ring.
constexpr double kCircumference = 2 * M_PI * 84.5;

class MainDrawing : public SharedPage<MainDrawing> {
public:
    static constexpr const char* kPage = "index.html";
};

TEST_F(MainDrawing, ClockShowsMinutesAndSecondsPadded) {
    struct Case {
        int secs;
        const char* shown;
    };
    // Minutes are not capped at two digits: 6000 s is 100 minutes and shows 100:00, while 65 s is
    // 1 minute 5 seconds, 01:05.
    for (const Case& c :
         {Case{65, "01:05"}, Case{0, "00:00"}, Case{6000, "100:00"}, Case{1200, "20:00"}}) {
        SCOPED_TRACE(c.secs);
        draw(page(), "{secs_remaining: " + std::to_string(c.secs) + ", total_secs: 6000}");
        EXPECT_EQ(text_of(page(), "tnum"), c.shown);
    }
}

TEST_F(MainDrawing, RingShowsTheRemainingShare) {
    struct Case {
        int secs;
        int total;
        double offset;
    };
    // The offset is the circumference times the spent share. 600 of 1200 left gives 530.93 × (1 −
    // 0.5) ≈ 265.46, and none left gives the full 530.93.
    for (const Case& c : {Case{1200, 1200, 0.0}, Case{0, 1200, kCircumference},
                          Case{600, 1200, kCircumference / 2}, Case{300, 300, 0.0}}) {
        SCOPED_TRACE(testing::Message() << c.secs << "/" << c.total);
        draw(page(), "{secs_remaining: " + std::to_string(c.secs) +
                         ", total_secs: " + std::to_string(c.total) + "}");
        EXPECT_NEAR(
            page().number("parseFloat(document.getElementById('rp').style.strokeDashoffset)"),
            c.offset, 0.01);
    }
    // A record with no phase length must not break the drawing.
    draw(page(), "{secs_remaining: 0, total_secs: 0}");
    // A zero total gives the empty-ring offset, and the clock reads 00:00.
    EXPECT_NEAR(page().number("parseFloat(document.getElementById('rp').style.strokeDashoffset)"),
                kCircumference, 0.01);
    EXPECT_EQ(text_of(page(), "tnum"), "00:00");
}

TEST_F(MainDrawing, CycleDotsCountSessionsTowardsTheLongBreak) {
    struct Case {
        int done;
        int until_long;
        const char* lit;
    };
    // Lit dots are sessions_done modulo sessions_until_long. 7 of 4 lights three and 4 of 4 lights
    // none, while 5 of 2 lights one; only the first four dots are read.
    for (const Case& c : {Case{0, 4, "0000"}, Case{3, 4, "1110"}, Case{4, 4, "0000"},
                          Case{7, 4, "1110"}, Case{1, 4, "1000"}, Case{5, 2, "1000"}}) {
        SCOPED_TRACE(testing::Message() << c.done << " of " << c.until_long);
        draw(page(), "{sessions_done: " + std::to_string(c.done) +
                         ", sessions_until_long: " + std::to_string(c.until_long) + "}");
        std::string lit;
        for (int i = 0; i < 4; i++)
            lit += has_class(page(), "sd" + std::to_string(i), "on") ? '1' : '0';
        EXPECT_EQ(lit, c.lit);
    }
}

TEST_F(MainDrawing, TanksShowRoundedValuesInGaugeColours) {
    struct Case {
        const char* meter;
        double value;
        const char* shown;
        const char* colour;
        bool urgent;
    };
    // Text and bar width use the rounded value, but colour and urgency follow the raw one. Eyes 60
    // is amber while 60.5 shows 61 in the eye colour, and water 30 is red while 30.4 shows 30 in
    // amber. Posture 34.5 shows 35 yet stays urgent, where 35 is not.
    const Case cases[] = {
        {"eyes", 60, "60", "#ffaa22", false},      {"eyes", 60.5, "61", "#5c8dff", false},
        {"water", 30, "30", "#ff4422", true},      {"water", 30.4, "30", "#ffaa22", true},
        {"posture", 34.5, "35", "#ffaa22", true},  {"posture", 35, "35", "#ffaa22", false},
        {"posture", 100, "100", "#c77dff", false}, {"water", 61, "61", "#3affb4", false},
        {"eyes", 0, "0", "#ff4422", true},
    };
    // Maps each meter to the capitalised name its element ids end in, as in vEyes, bEyes and
    // tEyes.
    const std::map<std::string, std::string> ids = {
        {"eyes", "Eyes"}, {"water", "Water"}, {"posture", "Posture"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.meter << " " << c.value);
        const std::string name = ids.at(c.meter);
        draw(page(), std::string("{") + c.meter + ": " + std::to_string(c.value) + "}");
        EXPECT_EQ(text_of(page(), "v" + name), c.shown);
        EXPECT_EQ(style_of(page(), "v" + name, "color"), rgb(page(), c.colour));
        EXPECT_EQ(style_of(page(), "b" + name, "backgroundColor"), rgb(page(), c.colour));
        EXPECT_EQ(style_of(page(), "b" + name, "width"), std::string(c.shown) + "%");
        EXPECT_EQ(has_class(page(), "t" + name, "urgent"), c.urgent);
    }
}

TEST_F(MainDrawing, HealthFigureAndColour) {
    struct Case {
        double degradation;
        const char* shown;
        const char* colour;
    };
    // The figure is 100 minus degradation, rounded and held at 0 from below, so 130 gives 0%. The
    // colour goes by the raw degradation: 29.6 shows 70% green, 30 shows 70% amber, 59.5 shows 41%
    // amber and 60 turns red.
    for (const Case& c :
         {Case{0, "100%", "#3affb4"}, Case{30, "70%", "#ffaa22"}, Case{29.6, "70%", "#3affb4"},
          Case{60, "40%", "#ff4422"}, Case{59.5, "41%", "#ffaa22"}, Case{100, "0%", "#ff4422"},
          Case{130, "0%", "#ff4422"}}) {
        SCOPED_TRACE(c.degradation);
        draw(page(), "{degradation: " + std::to_string(c.degradation) + "}");
        EXPECT_EQ(text_of(page(), "hv"), c.shown);
        EXPECT_EQ(style_of(page(), "hv", "color"), rgb(page(), c.colour));
    }
}

TEST_F(MainDrawing, OneAlertAtATimeEyesBeforeWaterBeforePosture) {
    struct Case {
        const char* meters;
        const char* alert;
        bool eyes_urgent;
        bool posture_urgent;
    };
    // Only one alert shows when several meters are low: eyes 15 beats water 10, and water 39 beats
    // posture 5, though posture 5 still marks its tank urgent. Urgency does not follow the alert
    // either, since eyes 38 alerts without making the eyes tank urgent.
    const Case cases[] = {
        {"{eyes: 15, water: 10}", "EYES CRITICALLY DRY — BLINK", true, false},
        {"{eyes: 50, water: 39, posture: 5}", "DRINK WATER", false, true},
        {"{posture: 35}", "", false, false},
        {"{posture: 34.9}", "CHECK YOUR POSTURE", false, true},
        {"{eyes: 38}", "BLINK — EYES DRYING", false, false},
        {"{water: 19.9}", "SEVERELY DEHYDRATED", false, false},
        {"{posture: 19}", "SIT UP — POSTURE CRITICAL", false, true},
        {"{eyes: 40, water: 40}", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.meters);
        draw(page(), c.meters);
        EXPECT_EQ(text_of(page(), "alert"), c.alert);
        // The alert has opacity 0 when its text is empty and 1 when it has text.
        EXPECT_EQ(style_of(page(), "alert", "opacity"), *c.alert ? "1" : "0");
        EXPECT_EQ(has_class(page(), "tEyes", "urgent"), c.eyes_urgent);
        EXPECT_EQ(has_class(page(), "tPosture", "urgent"), c.posture_urgent);
    }
}

TEST_F(MainDrawing, PhaseColourLabelAndPlaySymbol) {
    struct Case {
        const char* record;
        const char* colour;
        const char* label;
        const char* symbol;
    };
    // Work keeps its colour whether running or not; only the symbol follows running, showing pause
    // when running and play otherwise. Breaks show play.
    const Case cases[] = {
        {"{phase: 'work', running: true}", "#ff5c3a", "FOCUS", "⏸"},
        {"{phase: 'work', running: false}", "#ff5c3a", "FOCUS", "▶"},
        {"{phase: 'short'}", "#3affb4", "SHORT BREAK", "▶"},
        {"{phase: 'long'}", "#5c8dff", "LONG BREAK", "▶"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        draw(page(), c.record);
        EXPECT_EQ(style_of(page(), "rp", "stroke"), rgb(page(), c.colour));
        EXPECT_EQ(style_of(page(), "btnPlay", "backgroundColor"), rgb(page(), c.colour));
        EXPECT_EQ(text_of(page(), "tphase"), c.label);
        EXPECT_EQ(text_of(page(), "btnPlay"), c.symbol);
    }
}

// The page as it stands before any record arrives.
TEST(MainPage, MarkupBeforeTheFirstDrawing) {
    // bridgeLate keeps the page from starting, so this reads the markup as loaded, and the last
    // check confirms no command went out.
    PageHost page(with_config("index.html", "{bridgeLate: true}"));
    EXPECT_EQ(page.text("document.title"), "Verdalune");
    EXPECT_EQ(text_of(page, "tnum"), "20:00");
    EXPECT_EQ(text_of(page, "tphase"), "FOCUS");
    EXPECT_EQ(text_of(page, "hv"), "100%");
    // Three duration buttons with 20 min lit; the asterisk marks the one with class on.
    EXPECT_EQ(page.text("[...document.querySelectorAll('.db')].map((b) => b.textContent + "
                        "(b.classList.contains('on') ? '*' : '')).join()"),
              "15 min,20 min*,25 min");
    EXPECT_EQ(
        page.text("[...document.querySelectorAll('.tank-val')].map((v) => v.textContent).join()"),
        "100,100,100");
    // Before any record, the ring and play button carry #ff6444, not the #ff5c3a a work drawing
    // sets.
    EXPECT_EQ(page.text("getComputedStyle(document.getElementById('rp')).stroke"),
              rgb(page, "#ff6444"));
    EXPECT_EQ(page.text("getComputedStyle(document.getElementById('bEyes')).backgroundColor"),
              rgb(page, "#6e9fff"));
    EXPECT_EQ(page.text("getComputedStyle(document.getElementById('btnPlay')).backgroundColor"),
              rgb(page, "#ff6444"));
    EXPECT_EQ(page.text("document.getElementById('btnMini').title"), "Float as pill");
    EXPECT_EQ(page.text("document.getElementById('btnSummary').title"), "Today's summary");
    EXPECT_EQ(page.text("document.getElementById('hint-line').textContent"),
              "tap tanks to log \u00a0·\u00a0 ⤡ to float");
    EXPECT_EQ(commands(page), "[]");
}

}  // namespace
}  // namespace verdalune::testkit
