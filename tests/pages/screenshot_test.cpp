// Pictures of the pages for a reviewer's eye, written under the build folder
// (tests/pages/screenshots). Each picture is also checked for being drawn.
#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>

#include "tests/pages/page_fixture.h"

namespace pages {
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
    expect_drawn(page.screenshot("main-break"));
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
    expect_drawn(page.screenshot("main-running"));
}

TEST(Screenshots, Mini) {
    PageHost page(with_config("mini.html"));
    wait_started(page);
    draw(page,
         "{running: true, secs_remaining: 754, eyes: 22, water: 71, posture: 48, degradation: 27}");
    settle_visuals(page);
    expect_drawn(page.screenshot("mini"));
}

}  // namespace
}  // namespace pages
