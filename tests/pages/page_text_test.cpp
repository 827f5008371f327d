// Text of any kind reaches a page whole: in the configuration a page is
// loaded with, and in the script the helpers write.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/pages/page_fixture.h"

namespace verdalune::testkit {
namespace {

using namespace std::string_literals;

struct TextCase {
    std::string text;
    const char* stringified;  // JSON.stringify of the text in the page
};

TEST(PageText, ControlCharactersAndLineSeparatorsReachThePageWhole) {
    const TextCase cases[] = {
        {"carriage\rreturn", R"("carriage\rreturn")"},
        {"line\nfeed\ttab", R"("line\nfeed\ttab")"},
        {"start of heading \x01, escape \x1B", R"("start of heading \u0001, escape \u001b")"},
        {"NUL \0 within"s, R"("NUL \u0000 within")"},
        {"line separator \xE2\x80\xA8 within", "\"line separator \xE2\x80\xA8 within\""},
        {"paragraph separator \xE2\x80\xA9 within", "\"paragraph separator \xE2\x80\xA9 within\""},
        {"quote \" and backslash \\", R"("quote \" and backslash \\")"},
    };
    std::string all;
    std::string all_stringified = "\"";
    for (const auto& c : cases) {
        all += c.text;
        all_stringified += std::string(c.stringified + 1, std::strlen(c.stringified) - 2);
    }
    all_stringified += '"';

    // The page loads with all of them in its fixture: the fake bridge's
    // answer to the summary is an error with that text.
    PageHost page(
        with_config("mini.html", "{replies: {get_daily_summary: {err: " + js(all) + "}}}"));
    wait_started(page);
    EXPECT_EQ(page.eval_async("return await window.__VL_BRIDGE__.invoke('get_daily_summary')"
                              ".catch((e) => e);"),
              all_stringified);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.stringified);
        EXPECT_EQ(page.eval(js(c.text)), c.stringified);
    }
}

}  // namespace
}  // namespace verdalune::testkit
