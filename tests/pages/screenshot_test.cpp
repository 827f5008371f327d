// Pictures of the pages for a reviewer's eye, written under the build folder
// (tests/pages/screenshots). Each picture is checked for being drawn, and for
// what a person would see in it: colours sampled where the page draws them.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

// A picture that is one flat colour means nothing was drawn.
void expect_drawn(const std::optional<std::string>& path) {
    ASSERT_TRUE(path.has_value());
    cairo_surface_t* png = cairo_image_surface_create_from_png(path->c_str());
    ASSERT_EQ(cairo_surface_status(png), CAIRO_STATUS_SUCCESS);
    const int w = cairo_image_surface_get_width(png);
    const int h = cairo_image_surface_get_height(png);
    const int stride = cairo_image_surface_get_stride(png);
    const unsigned char* data = cairo_image_surface_get_data(png);
    int distinct = 0;
    const auto first = *reinterpret_cast<const uint32_t*>(data);
    for (int y = 0; y < h; y += 4)
        for (int x = 0; x < w; x += 4)
            if (*reinterpret_cast<const uint32_t*>(data + y * stride + x * 4) != first) distinct++;
    cairo_surface_destroy(png);
    EXPECT_GT(distinct, 50) << *path;
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "rgb(" << c.r << ", " << c.g << ", " << c.b << ")";
}

Rgb hex(unsigned value) {
    return {static_cast<int>(value >> 16 & 0xff), static_cast<int>(value >> 8 & 0xff),
            static_cast<int>(value & 0xff)};
}

bool near(const Rgb& a, const Rgb& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// Red well above green and blue: the warning colours of the pages.
bool reddish(const Rgb& c) { return c.r >= 90 && c.r - c.g >= 50 && c.r - c.b >= 50; }

// A picture read back from its file, sampled in page pixels (one device pixel
// each on the test display).
class Picture {
public:
    explicit Picture(const std::optional<std::string>& path) {
        if (path) png_ = cairo_image_surface_create_from_png(path->c_str());
    }
    ~Picture() {
        if (png_) cairo_surface_destroy(png_);
    }
    Picture(const Picture&) = delete;
    Picture& operator=(const Picture&) = delete;

    bool ok() const { return png_ && cairo_surface_status(png_) == CAIRO_STATUS_SUCCESS; }

    Rgb at(double x, double y) const {
        const int px = static_cast<int>(std::floor(x));
        const int py = static_cast<int>(std::floor(y));
        if (!ok() || px < 0 || py < 0 || px >= cairo_image_surface_get_width(png_) ||
            py >= cairo_image_surface_get_height(png_))
            return {-1, -1, -1};
        const unsigned char* row =
            cairo_image_surface_get_data(png_) + py * cairo_image_surface_get_stride(png_);
        const uint32_t argb = reinterpret_cast<const uint32_t*>(row)[px];
        const unsigned a = argb >> 24;
        if (a == 0) return {0, 0, 0};
        // Cairo keeps colours multiplied by alpha.
        auto channel = [&](unsigned shift) {
            return static_cast<int>(((argb >> shift & 0xff) * 255 + a / 2) / a);
        };
        return {channel(16), channel(8), channel(0)};
    }

private:
    cairo_surface_t* png_ = nullptr;
};

// One edge or the centre of an element's box, in page pixels.
double box(PageHost& page, const std::string& id, const std::string& expression) {
    return page.number("(() => { const r = document.getElementById(" + js(id) +
                       ").getBoundingClientRect(); return " + expression + "; })()");
}

void settle_visuals(PageHost& page) {
    page.exec("window.__VL_TEST__.settle()");
    page.settle();
}

TEST(Screenshots, MainAtLoad) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    settle_visuals(page);
    expect_drawn(page.screenshot("main-load"));
}

TEST(Screenshots, MainWithBreakOverlay) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    page.exec(
        "window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record({phase: 'short', "
        "short_break: 5, "
        "exercise: 'Look at something 20 feet away for 20 seconds.'}))");
    page.advance(83000);
    settle_visuals(page);
    const auto path = page.screenshot("main-break");
    expect_drawn(path);

    // 217 of 300 seconds left: the green bar reaches 72 % of its track.
    const Picture picture(path);
    ASSERT_TRUE(picture.ok());
    const double left = box(page, "overlayBar", "r.left");
    const double width = box(page, "overlayBar", "r.width");
    const double track = page.number(
        "document.getElementById('overlayBar').parentElement.getBoundingClientRect().width");
    const double y = box(page, "overlayBar", "r.top + r.height / 2");
    EXPECT_NEAR(width / track, 217.0 / 300, 0.01);
    const Rgb filled = picture.at(left + track * 0.5, y);
    const Rgb empty = picture.at(left + track * 0.9, y);
    EXPECT_TRUE(near(filled, hex(0x3affb4), 8)) << filled;
    EXPECT_LT(empty.g, 120) << empty << ": the bar's empty end is drawn filled";
}

TEST(Screenshots, MainWithSummaryOverlay) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    page.exec("document.getElementById('btnSummary').click()");
    ASSERT_TRUE(page.wait_for("!!document.getElementById('summaryOverlay')"));
    settle_visuals(page);
    expect_drawn(page.screenshot("main-summary"));
}

TEST(Screenshots, MainRunningWithAlert) {
    PageHost page(with_config("index.html"));
    wait_started(page);
    draw(page,
         "{running: true, secs_remaining: 754, sessions_done: 2, eyes: 33.2, water: 71, posture: "
         "48, "
         "degradation: 27}");
    settle_visuals(page);
    // The urgent card pulses; the picture is taken at the pulse's height.
    page.exec(
        "for (const a of document.getAnimations()) if (a.animationName === 'urge') { a.pause(); "
        "a.currentTime = 1000; }");
    ASSERT_TRUE(has_class(page, "tEyes", "urgent"));
    ASSERT_FALSE(has_class(page, "tWater", "urgent"));
    const auto path = page.screenshot("main-running");
    expect_drawn(path);

    const Picture picture(path);
    ASSERT_TRUE(picture.ok());
    struct Sample {
        Rgb border;  // the middle of the card's left border
        Rgb around;  // just above the card, where the pulse's glow lies
    };
    auto sample = [&](const std::string& card) {
        const double top = box(page, card, "r.top");
        return Sample{
            picture.at(box(page, card, "r.left") + 0.5, box(page, card, "r.top + r.height / 2")),
            picture.at(box(page, card, "r.left + r.width / 2"), top - 1.5)};
    };
    const Sample urgent = sample("tEyes");
    const Sample calm = sample("tWater");
    EXPECT_TRUE(reddish(urgent.border)) << urgent.border;
    EXPECT_FALSE(reddish(calm.border)) << calm.border;
    EXPECT_GT(urgent.border.r - calm.border.r, 40) << urgent.border << " against " << calm.border;
    // The glow is faint (15 % red) but plainly redder than the background
    // around a calm card.
    EXPECT_GT(urgent.around.r - calm.around.r, 20) << urgent.around << " against " << calm.around;
    EXPECT_GT(urgent.around.r - urgent.around.g, 15) << urgent.around;
}

// The pixels in which two pictures of one size differ; -1 when either is
// missing or their sizes differ.
long differing_pixels(const std::optional<std::string>& a, const std::optional<std::string>& b) {
    if (!a || !b) return -1;
    cairo_surface_t* pa = cairo_image_surface_create_from_png(a->c_str());
    cairo_surface_t* pb = cairo_image_surface_create_from_png(b->c_str());
    long differ = -1;
    const int w = cairo_image_surface_get_width(pa);
    const int h = cairo_image_surface_get_height(pa);
    if (cairo_surface_status(pa) == CAIRO_STATUS_SUCCESS &&
        cairo_surface_status(pb) == CAIRO_STATUS_SUCCESS && w > 0 && h > 0 &&
        w == cairo_image_surface_get_width(pb) && h == cairo_image_surface_get_height(pb)) {
        differ = 0;
        for (int y = 0; y < h; ++y) {
            const auto* ra = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(pa) + y * cairo_image_surface_get_stride(pa));
            const auto* rb = reinterpret_cast<const uint32_t*>(
                cairo_image_surface_get_data(pb) + y * cairo_image_surface_get_stride(pb));
            for (int x = 0; x < w; ++x) differ += ra[x] != rb[x];
        }
    }
    cairo_surface_destroy(pa);
    cairo_surface_destroy(pb);
    return differ;
}

// The page is scaled to fit only in a window smaller than its layout: in the
// main window's size its picture, with each overlay or none, is the same
// pixel for pixel as with anything the script set on the document's root and
// body taken off; in the eye-care window's size it is not, so the comparison
// sees a scaling.
TEST(Screenshots, OnlyAWindowSmallerThanTheLayoutIsScaled) {
    struct Size {
        const char* name;
        int width;
        int height;
        bool scaled;
    };
    struct Shown {
        const char* name;
        const char* script;
        const char* overlay;  // the id of the overlay it opens
    };
    const Shown shown[] = {
        {"load", "", nullptr},
        {"break",
         "window.__VL_TEST__.emit('show-break', window.__VL_TEST__.record({phase: 'short', "
         "exercise: 'Look at something 20 feet away for 20 seconds'}))",
         "breakOverlay"},
        {"summary", "document.getElementById('btnSummary').click()", "summaryOverlay"},
    };
    for (const Size& size : {Size{"main", 420, 600, false}, Size{"eye", 480, 460, true}}) {
        for (const Shown& s : shown) {
            SCOPED_TRACE(std::string(size.name) + " " + s.name);
            PageOptions options = with_config("index.html");
            options.width = size.width;
            options.height = size.height;
            PageHost page(options);
            wait_started(page);
            page.exec(s.script);
            if (s.overlay) {
                ASSERT_TRUE(page.wait_for("!!document.getElementById(" + js(s.overlay) + ")"));
            }
            settle_visuals(page);
            const std::string name = std::string("fit-") + size.name + "-" + s.name;
            const auto as_shown = page.screenshot(name);
            page.exec(
                "for (const e of [document.documentElement, document.body]) { "
                "e.removeAttribute('style'); e.removeAttribute('class'); }");
            settle_visuals(page);
            const auto unfitted = page.screenshot(name + "-unfitted");
            expect_drawn(as_shown);
            const long differ = differing_pixels(as_shown, unfitted);
            ASSERT_GE(differ, 0);
            if (size.scaled) {
                EXPECT_GT(differ, 1000);
            } else {
                EXPECT_EQ(differ, 0);
            }
        }
    }
}

// The ring is drawn in the phase's colour, on both pages.
TEST(Screenshots, RingColourPerPhase) {
    struct Page {
        const char* file;
        const char* svg;
        double radius;  // of the ring's stroke, one view-box unit a pixel
    };
    struct Phase {
        const char* name;
        unsigned colour;
    };
    const Phase phases[] = {{"work", 0xff5c3a}, {"short", 0x3affb4}, {"long", 0x5c8dff}};
    for (const Page& p : {Page{"index.html", "rsv", 84.5}, Page{"mini.html", "miniRing", 18}}) {
        PageHost page(with_config(p.file));
        wait_started(page);
        for (const Phase& phase : phases) {
            SCOPED_TRACE(std::string(p.file) + " " + phase.name);
            // A whole ring, so every point of its circle is drawn.
            draw(page, std::string("{phase: '") + phase.name +
                           "', secs_remaining: 300, total_secs: 300}");
            settle_visuals(page);
            const auto path =
                page.screenshot(std::string(p.file).substr(0, 4) + "-ring-" + phase.name);
            const Picture picture(path);
            ASSERT_TRUE(picture.ok());
            const double cx = box(page, p.svg, "r.left + r.width / 2");
            const double cy = box(page, p.svg, "r.top + r.height / 2");
            for (const auto& [dx, dy] : {std::pair{0.0, -p.radius}, std::pair{p.radius, 0.0},
                                         std::pair{0.0, p.radius}, std::pair{-p.radius, 0.0}}) {
                const Rgb seen = picture.at(cx + dx, cy + dy);
                EXPECT_TRUE(near(seen, hex(phase.colour), 6)) << seen << " at " << dx << "," << dy;
            }
        }
    }
}

// The drawn extent of a dot through its centre: the run of pixels matching
// `is_dot` along its row and along its column.
template <typename Match>
std::pair<int, int> dot_extent(const Picture& picture, double cx, double cy, Match is_dot) {
    auto run = [&](double dx, double dy) {
        int n = 0;
        for (int i = 1; i < 10 && is_dot(picture.at(cx + i * dx, cy + i * dy)); ++i) n++;
        return n;
    };
    return {1 + run(1, 0) + run(-1, 0), 1 + run(0, 1) + run(0, -1)};
}

TEST(Screenshots, Mini) {
    PageHost page(with_config("mini.html"));
    wait_started(page);
    draw(page,
         "{running: true, secs_remaining: 754, eyes: 22, water: 71, posture: 48, degradation: 27}");
    settle_visuals(page);
    ASSERT_TRUE(has_class(page, "tdEyes", "urgent"));
    ASSERT_FALSE(has_class(page, "tdWater", "urgent"));
    const double cx = box(page, "tdEyes", "r.left + r.width / 2");
    const double cy = box(page, "tdEyes", "r.top + r.height / 2");
    const double water_x = box(page, "tdWater", "r.left + r.width / 2");

    // The urgent dot's pulse, held at its start and at its peak.
    struct Moment {
        const char* name;
        int ms;
        std::pair<int, int> eyes;  // drawn width and height of the urgent dot
        std::pair<int, int> water;
    };
    Moment moments[] = {{"mini", 750, {}, {}}, {"mini-pulse-start", 0, {}, {}}};
    for (Moment& m : moments) {
        page.exec(
            "for (const a of document.getAnimations()) if (a.animationName === 'pulse') { "
            "a.pause(); a.currentTime = " +
            std::to_string(m.ms) + "; }");
        const auto path = page.screenshot(m.name);
        expect_drawn(path);
        const Picture picture(path);
        ASSERT_TRUE(picture.ok());
        // The eyes dot in its low colour, the water dot in its own.
        m.eyes = dot_extent(picture, cx, cy, reddish);
        m.water = dot_extent(picture, water_x, cy, [](const Rgb& c) { return c.g >= 120; });
    }
    const Moment& peak = moments[0];
    const Moment& start = moments[1];
    // 5 px dots; the urgent one drawn 1.6 times as large at the peak.
    for (const auto& [what, extent] :
         {std::pair{"calm dot", peak.water}, std::pair{"calm dot", start.water},
          std::pair{"urgent dot at rest", start.eyes}}) {
        SCOPED_TRACE(what);
        EXPECT_GE(extent.first, 4);
        EXPECT_LE(extent.first, 6);
        EXPECT_GE(extent.second, 4);
        EXPECT_LE(extent.second, 6);
    }
    EXPECT_GE(peak.eyes.first, 7) << "the urgent dot does not pulse";
    EXPECT_GE(peak.eyes.second, 7) << "the urgent dot does not pulse";
    EXPECT_LE(peak.eyes.first, 9);
    EXPECT_LE(peak.eyes.second, 9);
}

}  // namespace
}  // namespace verdalune::testkit
