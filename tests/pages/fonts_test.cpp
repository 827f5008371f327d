// The pages ask the web-font service for their fonts without ever waiting for
// it: with a network that never answers they still start and draw.
#include <gtest/gtest.h>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

struct Case {
    const char* page;
    const char* families;  // the font request's family list
    const char* element;   // an element in each font
    const char* fallbacks;
};

TEST(Fonts, RequestedWithSwapAndNeverWaitedFor) {
    const Case cases[] = {
        {"index.html", "family=DM+Mono:wght@300;400;500&family=Syne:wght@700;800&display=swap",
         "['tnum', 'logo']", "\"DM Mono\", monospace / Syne, sans-serif"},
        {"mini.html", "family=DM+Mono:wght@400&family=Syne:wght@700&display=swap",
         "['ringTime', 'phaseLbl']", "\"DM Mono\", monospace / Syne, sans-serif"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        PageOptions options = with_config(c.page);
        options.network = Network::hanging;
        PageHost page(options);
        wait_started(page);
        // The first drawing happened while the font request hangs.
        EXPECT_TRUE(
            page.wait_for("performance.getEntriesByType('paint').some((e) => e.name === "
                          "'first-contentful-paint')"));
        EXPECT_EQ(page.text("document.getElementById('fonts').media"), "print");
        EXPECT_EQ(page.text("new URL(document.getElementById('fonts').href).search"),
                  std::string("?") + c.families);
        EXPECT_EQ(page.text("[...document.querySelectorAll('link[rel=preconnect]')].map((l) => "
                            "l.href).join(' ')"),
                  "https://fonts.googleapis.com/ https://fonts.gstatic.com/");
        EXPECT_EQ(
            page.text("document.querySelector('link[rel=modulepreload]').getAttribute('href')"),
            "/assets/event-BvZoFCpL.js");
        // Until the fonts arrive, text shows in the generic families named last.
        EXPECT_EQ(
            page.text(std::string(c.element) +
                      ".map((id) => "
                      "getComputedStyle(document.getElementById(id)).fontFamily).join(' / ')"),
            c.fallbacks);
    }
}

}  // namespace
}  // namespace verdalune::testkit
