// Small helpers shared by the page tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "shell/text.h"
#include "tests/pages/page_host.h"

namespace verdalune::testkit {

// A JavaScript string literal of s: its JSON literal, which a script reads as
// the same text whatever it holds.
inline std::string js(std::string_view s) { return shell::json_quote(s); }

// The recorded command names as a JSON array text, e.g. ["reset","get_state"].
inline std::string commands(PageHost& page) { return page.eval("window.__VL_TEST__.commands()"); }

inline void forget_calls(PageHost& page) { page.exec("window.__VL_TEST__.calls.length = 0"); }

// The options of a page as its window shows it, with the given configuration.
inline PageOptions with_config(std::string page, std::string config = "{}") {
    PageOptions options;
    options.page = std::move(page);
    options.config = std::move(config);
    if (options.page == "mini.html") {
        options.width = 200;
        options.height = 80;
        options.transparent = true;
    }
    return options;
}

// Waits until the page's start has sent the first "get_state" and drawn the
// reply.
inline void wait_started(PageHost& page) {
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.commands().includes('get_state')"))
        << "the page never asked for the state: " << commands(page);
    page.settle();
}

// Answers the start-up's held "get_state" (a page opened with replies
// {get_state: {hold: true}}) with the default record changed by the overrides.
inline void answer_start(PageHost& page, const std::string& overrides) {
    ASSERT_TRUE(page.wait_for("window.__VL_TEST__.held.length === 1"));
    page.exec("window.__VL_TEST__.release(0, window.__VL_TEST__.record(" + overrides + "))");
    page.settle();
}

// The main page of the window with this label, as the program loads it, its
// clock at start_ms and its start-up's "get_state" held (answer_start).
// Revived: loaded in a new view after the web process died, as a crash
// leaves every window but the oldest. A first load (a window opened anew)
// finds what the pages before it kept in the local storage when `joins`.
inline std::unique_ptr<PageHost> open_main_page(const std::string& label, long long start_ms,
                                                bool revived, bool joins = true) {
    return std::make_unique<PageHost>(with_config(
        "index.html", "{window: " + js(label) + ", startTime: " + std::to_string(start_ms) +
                          ", revived: " + (revived ? "true" : "false") + ", sharedStorage: " +
                          (joins ? "true" : "false") + ", replies: {get_state: {hold: true}}}"));
}

// The page loaded again in its own view after its web process died, as the
// oldest window's is, its clock at start_ms and its start-up's "get_state"
// held.
inline void reload_revived(PageHost& page, long long start_ms) {
    page.exec("window.__VL_TEST__.reload({revived: true, startTime: " + std::to_string(start_ms) +
              ", replies: {get_state: {hold: true}}})");
    ASSERT_TRUE(
        page.wait_for("window.__VL_REVIVED__ === true && typeof window.__VL_TEST__ === 'object' "
                      "&& document.readyState !== 'loading'"));
}

// One page for all the tests of a suite, loaded and started before the first
// and closed after the last: `class Suite : public SharedPage<Suite>` with
// `static constexpr const char* kPage`. A suite that needs more before its
// first test defines SetUpTestSuite, calling this one first.
template <class Suite>
class SharedPage : public testing::Test {
protected:
    static void SetUpTestSuite() {
        page_ = new PageHost(with_config(Suite::kPage));
        wait_started(*page_);
    }
    static void TearDownTestSuite() {
        delete page_;
        page_ = nullptr;
    }
    PageHost& page() { return *page_; }
    static inline PageHost* page_ = nullptr;
};

// Draws a record (the default record changed by the JSON object overrides)
// the way the ticker's "state-update" delivers it.
inline void draw(PageHost& page, const std::string& overrides) {
    page.exec("window.__VL_TEST__.draw(" + overrides + ")");
}

inline std::string rgb(PageHost& page, const std::string& colour) {
    return page.text("window.__VL_TEST__.rgb(" + js(colour) + ")");
}

inline std::string style_of(PageHost& page, const std::string& id, const std::string& property) {
    return page.text("document.getElementById(" + js(id) + ").style." + property);
}

inline std::string text_of(PageHost& page, const std::string& id) {
    return page.text("document.getElementById(" + js(id) + ").textContent");
}

inline bool has_class(PageHost& page, const std::string& id, const std::string& cls) {
    return page.truth("document.getElementById(" + js(id) + ").classList.contains(" + js(cls) +
                      ")");
}

}  // namespace verdalune::testkit
