// Small helpers shared by the page tests.
#pragma once

#include <gtest/gtest.h>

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
