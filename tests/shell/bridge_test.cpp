// The command bridge from a real page: replies, refusals, malformed messages,
// foreign pages, bursts and calls answered late or never.
#include "shell/gtk/bridge.h"

#include <gtest/gtest.h>

#include <thread>

#include "harness.h"
#include "shell/text.h"

namespace verdalune::testkit {
namespace {

// Grants five plugin commands: event listen, app name, version and identifier, and window title.
// Any other plugin command answers "not allowed by ACL", which the cases below check. Each test
// starts with the "main" window open.
class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        TestAppOptions options;
        options.granted = {"plugin:event|listen", "plugin:app|name", "plugin:app|version",
                           "plugin:app|identifier", "plugin:window|title"};
        t = make_app(options);
        ASSERT_TRUE(t->app);
        t->open("main");
    }
    WebKitWebView* main_view() { return t->view("main"); }
    std::unique_ptr<TestApp> t;
};

// Each reply is the JSON the page parses: {"ok": value} on success, {"err": text} otherwise. Names
// are matched exactly: "get_state " keeps its trailing space, so the error shows two spaces, and
// "plugin:App|name" differs from the granted "plugin:app|name" only by case yet is refused.
TEST_F(Bridge, CommandsAnswerWithTheirValueOrTheirErrorText) {
    struct Case {
        const char* cmd;
        const char* args;
        const char* reply;
    };
    const Case cases[] = {
        {"get_state", "{}", R"({"ok":{"phase":"work","secs_remaining":1200}})"},
        // One key each: the engine's copy of the arguments keeps no key order.
        {"echo", R"({"mins":20})", R"({"ok":{"mins":20}})"},
        {"echo", R"({"s":"é\"\\ </script>"})", R"({"ok":{"s":"é\"\\ </script>"}})"},
        {"fail", "{}", R"({"err":"bad thing"})"},
        {"Start", "{}", R"({"err":"Command Start not found"})"},
        {"get_state ", "{}", R"({"err":"Command get_state  not found"})"},
        {"plugin:app|name", "{}", R"({"ok":"Verdalune"})"},
        {"plugin:app|version", "{}", R"({"ok":"0.1.0-beta"})"},
        {"plugin:window|title", "{}", R"({"ok":"Verdalune"})"},
        {"plugin:updater|check", "{}",
         R"({"err":"Command plugin:updater|check not allowed by ACL"})"},
        {"plugin:dialog|message", R"({"message":"x"})",
         R"({"err":"Command plugin:dialog|message not allowed by ACL"})"},
        {"plugin:process|restart", "{}",
         R"({"err":"Command plugin:process|restart not allowed by ACL"})"},
        {"plugin:App|name", "{}", R"({"err":"Command plugin:App|name not allowed by ACL"})"},
    };
    // The command name is attached to the failure output so a mismatch names its case.
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(main_view(), c.cmd, c.args), c.reply) << c.cmd;
    }
}

// The message claims window_label "main" while being posted from "other". The recorder still logs
// "other", so the calling window comes from the view, and the claimed label only travels as echo's
// data.
TEST_F(Bridge, TheCallingWindowComesFromTheWebViewNotTheMessage) {
    t->open("other");
    EXPECT_EQ(invoke(t->view("other"), "echo", R"({"window_label":"main"})"),
              R"({"ok":{"window_label":"main"}})");
    {
        // The recorder's mutex guards labels, so it is taken before reading the last one.
        std::lock_guard lock(t->recorder->mutex);
        EXPECT_EQ(t->recorder->labels.back(), "other");
    }
    // Grants name main, mini and eye; a window labelled otherwise is refused.
    EXPECT_EQ(invoke(t->view("other"), "plugin:event|listen",
                     R"({"event":"x","target":{"kind":"Any"},"handler":1})"),
              R"({"err":"Command plugin:event|listen not allowed by ACL"})");
    // Only the `{"ok":` prefix is compared, so the listener's returned value is not pinned and
    // only acceptance from main is checked.
    EXPECT_EQ(invoke(main_view(), "plugin:event|listen",
                     R"({"event":"x","target":{"kind":"Any"},"handler":1})")
                  .substr(0, 6),
              R"({"ok":)");
}

// Each case is checked only as a prefix of the error, so any detail after the shown text is
// allowed. The size limit is 1 << 20 = 1048576 bytes. A 1 MiB string inside args pushes the whole
// message past it. A name of (1 << 20) + 1 chars exceeds it on its own.
TEST_F(Bridge, MalformedMessagesGetAClearErrorAndReachNoHandler) {
    struct Case {
        const char* message;  // a JS expression posted as it is
        const char* error_starts;
    };
    const Case cases[] = {
        {"42", "invalid command message: expected an object"},
        {"'get_state'", "invalid command message: expected an object"},
        {"null", "invalid command message: expected an object"},
        {"[{cmd: 'echo'}]", "invalid command message: expected an object"},
        {"{}", "invalid command message: \"cmd\" must be a string"},
        {"{cmd: 5}", "invalid command message: \"cmd\" must be a string"},
        {"{cmd: ''}", "invalid command message: \"cmd\" is empty"},
        {"{cmd: 'echo', args: 5}", "invalid arguments for echo: \"args\" must be an object"},
        {"{cmd: 'echo', args: null}", "invalid arguments for echo: \"args\" must be an object"},
        {"{cmd: 'echo', args: [1, 2]}", "invalid arguments for echo: \"args\" must be an object"},
        {"{cmd: 'echo', args: {s: 'x'.repeat(1 << 20)}}",
         "invalid command message for echo: larger than 1048576 bytes"},
        {"{cmd: 'x'.repeat((1 << 20) + 1)}", "invalid command message: larger than 1048576 bytes"},
    };
    // Snapshot of the handler count; if it is unchanged after the loop, no malformed message
    // reached a handler.
    const int before = t->recorder->calls.load();
    for (const Case& c : cases) {
        auto out =
            run_js(main_view(),
                   std::string("const r = await window.webkit.messageHandlers.vl.postMessage(") +
                       c.message + "); return JSON.parse(r);");
        ASSERT_TRUE(out) << c.message;
        // The quoted text ends in its closing quote; pop_back drops it. For example, expected
        // becomes {"err":"invalid command message: expected an object, which still matches when
        // more text follows.
        std::string expected = "{\"err\":" + shell::json_quote(c.error_starts);
        expected.pop_back();  // a prefix: without the closing quote
        EXPECT_EQ(out->substr(0, expected.size()), expected) << c.message << " -> " << *out;
    }
    EXPECT_EQ(t->recorder->calls.load(), before);
    // Absent arguments are an empty object.
    EXPECT_EQ(run_js(main_view(),
                     "return JSON.parse(await window.webkit.messageHandlers.vl.postMessage({cmd: "
                     "'echo'}));"),
              R"({"ok":{}})");
}

// 300 echo calls are in flight at once, each echoing its own index i. seen[r.i] counts the replies
// per index, so every count being exactly 1 means no reply was lost, duplicated or handed to
// another call's promise.
TEST_F(Bridge, EveryCallOfABurstIsAnsweredOnceWithItsOwnReply) {
    auto out = run_js(main_view(), R"(
        const n = 300;
        const seen = new Array(n).fill(0);
        await Promise.all(Array.from({ length: n }, (_, i) =>
            window.__VL_BRIDGE__.invoke('echo', { i }).then((r) => { seen[r.i] += 1; })));
        return seen.every((c) => c === 1);)");
    EXPECT_EQ(out, "true");
    // The count is compared against a fresh fixture, so exactly 300 means each call reached the
    // handler once.
    EXPECT_EQ(t->recorder->calls.load(), 300);
}

// "later" is kept by the recorder in held and answered here; "drop" gets the error shown in the
// expected answers below. Each promise pushes into __answers, so an extra answer would show up as
// an extra entry.
TEST_F(Bridge, ACallAnsweredFromAnotherThreadOrDroppedStillGetsOneAnswer) {
    ASSERT_TRUE(run_js(main_view(), R"(
        window.__answers = [];
        for (const cmd of ['later', 'drop']) {
            window.__VL_BRIDGE__.invoke(cmd, {}).then(
                (v) => window.__answers.push({ cmd, ok: v }), (e) => window.__answers.push({ cmd, err: e }));
        }
        return true;)"));
    // Waits until the "later" call has been held, so there is a call to answer.
    ASSERT_TRUE(pump_until([&] {
        std::lock_guard lock(t->recorder->mutex);
        return t->recorder->held.size() == 1;
    }));
    shell::CommandCall held;
    {
        std::lock_guard lock(t->recorder->mutex);
        // The call is moved out and held is cleared under the lock, so the recorder keeps no copy
        // of it.
        held = std::move(t->recorder->held.front());
        t->recorder->held.clear();
    }
    // Resolves from a thread other than the main loop's, then rejects the same call. The expected
    // answers show only the resolve reaching the page.
    std::thread worker([&] {
        t->shell().resolve_reply(held, R"("from a worker")");
        // A second answer to the same call is dropped.
        t->shell().reject_reply(held, "second answer");
    });
    worker.join();
    std::string answers;
    // The answer arrives asynchronously, so the page is polled until "later" shows up. Sorting by
    // cmd fixes the order as "drop" then "later".
    ASSERT_TRUE(pump_until([&] {
        answers =
            run_js(main_view(), "return window.__answers.sort((a, b) => a.cmd < b.cmd ? -1 : 1);")
                .value_or("");
        return answers.find("later") != std::string::npos;
    }));
    EXPECT_EQ(answers, R"([{"cmd":"drop","err":"Command drop was dropped without an answer"},)"
                       R"({"cmd":"later","ok":"from a worker"}])");
}

// Disconnects the handlers registered with t->record("main") as their data, then loads a page at a
// foreign origin. The page gets no __VL_BRIDGE__ script, a raw postMessage is refused, and the
// call count is unchanged.
TEST_F(Bridge, APageFromAnotherOriginIsRefusedEvenWithTheNavigationGuardRemoved) {
    WebKitWebView* view = main_view();
    g_signal_handlers_disconnect_matched(view, G_SIGNAL_MATCH_DATA, 0, 0, nullptr, nullptr,
                                         t->record("main"));
    webkit_web_view_load_html(view, "<p>foreign</p>", "http://foreign.test/");
    // Waits until the foreign document has finished loading, so the script runs there and not on
    // the previous page.
    ASSERT_TRUE(pump_until([&] {
        const char* uri = webkit_web_view_get_uri(view);
        return !webkit_web_view_is_loading(view) && uri &&
               std::string(uri).starts_with("http://foreign.test/");
    }));
    const int before = t->recorder->calls.load();
    auto out = run_js(view, R"(
        const r = await window.webkit.messageHandlers.vl.postMessage({ cmd: 'get_state', args: {} });
        return { bridge: typeof window.__VL_BRIDGE__, reply: JSON.parse(r) };)");
    EXPECT_EQ(
        out,
        R"({"bridge":"undefined","reply":{"err":"commands are accepted only from the application's own pages"}})");
    EXPECT_EQ(t->recorder->calls.load(), before);
}

}  // namespace
}  // namespace verdalune::testkit

namespace verdalune::testkit {
namespace {

// A function cannot be posted as an argument. invoke must not throw synchronously, which would
// return "threw". Instead its promise rejects with a string: "string" arrives JSON-encoded as
// "\"string\"". No handler runs.
TEST(BridgeScript, ArgumentsThatCannotBePostedRejectAtOnceWithAText) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    t->open("main");
    const int before = t->recorder->calls.load();
    EXPECT_EQ(run_js(t->view("main"), R"(
        let p;
        try { p = window.__VL_BRIDGE__.invoke('echo', { f: () => 1 }); } catch (e) { return 'threw'; }
        return await p.then(() => 'resolved', (e) => typeof e);)"),
              "\"string\"");
    EXPECT_EQ(t->recorder->calls.load(), before);
}

}  // namespace
}  // namespace verdalune::testkit
