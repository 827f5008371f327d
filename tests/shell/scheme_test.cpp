// The page scheme: every embedded key with its MIME type, the fallbacks that
// give the eye-care window the main page, and misses answered as errors.
#include <gtest/gtest.h>

#include "harness.h"
#include "shell/text.h"

namespace verdalune::testkit {
namespace {

// Script body for run_js, which passes the argument object as `a`. A response yields its status,
// content-type and text. A rejected fetch yields only the error's name, which under the Fetch
// standard is TypeError for a network failure, so a refused load reads {"failed":"TypeError"}.
constexpr const char* kFetch = R"(
    try {
        const r = await fetch(a.path);
        return { status: r.status, type: r.headers.get('content-type'), body: await r.text() };
    } catch (e) {
        return { failed: String(e.name) };
    })";

std::string fetch_json(WebKitWebView* view, const std::string& path) {
    // The path is pasted into the JSON argument unescaped, so it must hold no quote or backslash.
    // "(no answer)" turns an absent result into a failed comparison.
    return run_js(view, kFetch, "{\"path\":\"" + path + "\"}").value_or("(no answer)");
}

std::string served(const std::string& type, const std::string& body) {
    // Keys come in the script's order, and `body` must already be JSON-quoted: served("text/html",
    // "\"<p>\"") gives {"status":200,"type":"text/html","body":"<p>"}.
    return R"({"status":200,"type":")" + type + R"(","body":)" + body + "}";
}

TEST(Scheme, ServesEachKeyWithItsTypeAndFallsBackToTheMainPage) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    t->open("main");
    WebKitWebView* view = t->view("main");
    const auto pages = standard_pages();
    auto quoted = [&](const std::string& key) {
        for (const auto& [k, v] : pages) {
            // Quoted with json_quote to compare with the body as it appears in the script's JSON
            // answer. An absent key yields "(missing)", which no answer equals.
            if (k == key) return shell::json_quote(v);
        }
        return std::string("(missing)");
    };
    struct Case {
        const char* path;
        const char* key;
        const char* type;
    };
    // Each path with the key whose content it must get. "/", "/eye.html" and an unknown path all
    // get the main page, while "/mini.html/" and "/mini" reach the mini page.
    const Case cases[] = {
        {"/index.html", "/index.html", "text/html"},
        {"/", "/index.html", "text/html"},
        {"/mini.html", "/mini.html", "text/html"},
        {"/mini.html/", "/mini.html", "text/html"},
        {"/mini", "/mini.html", "text/html"},
        {"/eye.html", "/index.html", "text/html"},
        {"/no/such/page", "/index.html", "text/html"},
        {"/assets/event-BvZoFCpL.js", "/assets/event-BvZoFCpL.js", "text/javascript"},
        {"/assets/mini-DiULlRx0.js", "/assets/mini-DiULlRx0.js", "text/javascript"},
        {"/assets/main-CsY_37zg.js", "/assets/main-CsY_37zg.js", "text/javascript"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fetch_json(view, c.path), served(c.type, quoted(c.key))) << c.path;
    }
    // The page's module graph loaded through the scheme: a wrong type would
    // have stopped the module.
    EXPECT_EQ(run_js(view, "return window.__module;"), "\"event\"");
}

TEST(Scheme, AMissIsANotFoundErrorNotACrash) {
    TestAppOptions options;
    // Only the mini page exists here, so the main page that misses fall back to is absent too, and
    // each miss must reject.
    options.pages = {{"/mini.html", "<!doctype html><p>mini</p>"}};
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    t->open("mini", "mini.html");
    WebKitWebView* view = t->view("mini");
    for (const char* path :
         {"/index.html", "/eye.html", "/assets/none.js", "verdalune://elsewhere/mini.html"}) {
        EXPECT_EQ(fetch_json(view, path), R"({"failed":"TypeError"})") << path;
    }
    EXPECT_EQ(fetch_json(view, "/mini.html"),
              R"({"status":200,"type":"text/html","body":"<!doctype html><p>mini</p>"})");
}

}  // namespace
}  // namespace verdalune::testkit
