// Faults of the desktop with the real core behind the shell: the pages' web
// process dies (the windows reload their pages and the core keeps counting),
// and a page floods the bridge (every call is answered once, memory stays
// bounded).
#include <gtest/gtest.h>
#include <malloc.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/gtk/window.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/ticker.h"

namespace vltest {
namespace {

// Pages that subscribe to "state-update" as soon as they load, as the
// program's pages do, and keep the countdowns that arrive.
std::vector<std::pair<std::string, std::string>> subscribing_pages() {
    auto pages = standard_pages();
    const std::string body =
        "<script type=\"module\">\n"
        "window.__updates = [];\n"
        "const b = window.__VL_BRIDGE__;\n"
        "const id = b.callback((e) => window.__updates.push(e.payload.secs_remaining));\n"
        "window.__listening = b.invoke('plugin:event|listen',\n"
        "    { event: 'state-update', target: { kind: 'Any' }, handler: id });\n"
        "</script>";
    for (auto& [key, page] : pages) {
        if (key == "/index.html" || key == "/mini.html") {
            page = "<!doctype html><html><head><meta charset=\"utf-8\"></head><body><p>" + key +
                   "</p>" + body + "</body></html>";
        }
    }
    return pages;
}

// The web processes this process started (WebKit's process name, cut to
// the kernel's 15 characters).
std::set<pid_t> web_processes() {
    std::set<pid_t> out;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const auto open = stat.find('(');
        const auto close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        const std::string comm = stat.substr(open + 1, close - open - 1);
        std::istringstream rest(stat.substr(close + 2));
        char state = 0;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (comm == "WebKitWebProces" && ppid == getpid() && state != 'Z') {
            out.insert(static_cast<pid_t>(std::stol(name)));
        }
    }
    return out;
}

// Heap in use by glibc's allocator; a sanitizer replaces that allocator, and
// then there is nothing to read.
constexpr bool kHeapMeasurable =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif
std::size_t heap_in_use() { return mallinfo2().uordblks; }

class DesktopFaults : public ::testing::Test {
protected:
    void SetUp() override {
        TestAppOptions options;
        options.pages = subscribing_pages();
        t = make_app(options);
        ASSERT_TRUE(t->app);
        // The real core behind the bridge: its record and its command handler.
        auto& builder = t->app->builder;
        builder.state = state;
        builder.state_type = std::type_index(typeid(verdalune::State));
        builder.invoke_handler = [](shell::ShellHandle app, shell::CommandCall& call) {
            return verdalune::handle_command(app, call);
        };
    }

    // Opens a window and waits until its page listens for events.
    void open_listening(const std::string& label, const std::string& page) {
        t->open(label, page);
        ASSERT_EQ(run_js(t->view(label), "await window.__listening; return true;"), "true")
            << label;
    }

    // A page loaded anew after a crash: the bridge is there, the marker that
    // the old document carried is not, and it listens again.
    bool reloaded(const std::string& label) {
        WebKitWebView* v = t->view(label);
        if (!v || webkit_web_view_is_loading(v)) return false;
        auto fresh =
            run_js(v,
                   "return document.readyState === 'complete' && !!window.__VL_BRIDGE__ && "
                   "window.__marker === undefined && !!window.__listening;");
        return fresh == "true";
    }

    void mark(const std::string& label) {
        ASSERT_EQ(run_js(t->view(label), "window.__marker = 1; return true;"), "true");
    }

    // Kills the web process of the pages as a crash would.
    void crash_web_process() {
        const auto pids = web_processes();
        ASSERT_FALSE(pids.empty()) << "no web process found";
        for (pid_t pid : pids) ASSERT_EQ(kill(pid, SIGKILL), 0);
    }

    std::string last_update(const std::string& label) {
        return run_js(t->view(label), "return window.__updates.at(-1) ?? null;").value_or("(none)");
    }

    verdalune::WellnessState record() { return *state->lock(); }

    std::shared_ptr<verdalune::State> state =
        std::make_shared<verdalune::State>(verdalune::initial_state());
    std::unique_ptr<TestApp> t;
};

TEST_F(DesktopFaults, TheWebProcessDiesThePagesReloadAndTheCoreKeepsCounting) {
    open_listening("main", "index.html");
    open_listening("mini", "mini.html");
    ASSERT_EQ(invoke(t->view("main"), "start"), R"({"ok":null})");
    for (int i = 0; i < 3; ++i) verdalune::tick_once(t->handle());
    ASSERT_TRUE(
        pump_until([&] { return last_update("main") == "1197" && last_update("mini") == "1197"; }));
    mark("main");
    mark("mini");

    crash_web_process();
    // The core counts on while the pages are gone.
    for (int i = 0; i < 2; ++i) verdalune::tick_once(t->handle());
    EXPECT_EQ(record().secs_remaining, 1195u);

    ASSERT_TRUE(pump_until([&] { return reloaded("main") && reloaded("mini"); }))
        << "a window stayed blank after its web process died";
    for (const char* label : {"main", "mini"}) {
        ASSERT_EQ(run_js(t->view(label), "await window.__listening; return true;"), "true");
    }
    verdalune::tick_once(t->handle());
    EXPECT_TRUE(pump_until([&] {
        return last_update("main") == "1194" && last_update("mini") == "1194";
    })) << last_update("main")
        << " " << last_update("mini");
    const verdalune::WellnessState now = record();
    EXPECT_TRUE(now.running);
    EXPECT_EQ(now.secs_remaining, 1194u);
    const std::string reply = invoke(t->view("main"), "get_state");
    EXPECT_EQ(reply, "{\"ok\":" + verdalune::state_to_json(now) + "}");
}

// Crashes in quick succession stop the reloads, so a page that always
// crashes does not spin; a crash after a quiet spell is reloaded however many
// came before. The record's crash bookkeeping stands in for the time between.
TEST_F(DesktopFaults, ACrashLoopStopsReloadingButALaterCrashIsReloaded) {
    open_listening("main", "index.html");
    shell::gtk::WindowRecord* w = t->record("main");
    WebKitWebView* view = t->view("main");
    bool terminated = false;
    const gulong handler =
        g_signal_connect(view, "web-process-terminated",
                         G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer flag) { *static_cast<bool*>(flag) = true; }),
                         &terminated);
    // Connected after the shell's handler: when it runs, the shell has decided.
    auto crash_and_see = [&] {
        terminated = false;
        crash_web_process();
        EXPECT_TRUE(pump_until([&] { return terminated; }));
        return webkit_web_view_is_loading(view) != FALSE;
    };

    // Three crashes just now: the fourth is not reloaded.
    w->crash_reloads = 3;
    w->last_crash_us = g_get_monotonic_time();
    mark("main");
    EXPECT_FALSE(crash_and_see()) << "a crash loop is reloaded without end";

    // Bring the page back by hand; then the same count, a quiet minute ago.
    webkit_web_view_reload(view);
    ASSERT_TRUE(pump_until([&] { return reloaded("main"); }));
    w->crash_reloads = 3;
    w->last_crash_us = g_get_monotonic_time() - 2 * 60 * G_USEC_PER_SEC;
    mark("main");
    EXPECT_TRUE(crash_and_see()) << "a crash after a quiet spell left the window blank";
    EXPECT_TRUE(pump_until([&] { return reloaded("main"); }));
    g_signal_handler_disconnect(view, handler);
}

TEST_F(DesktopFaults, EveryCallOfAFloodIsAnsweredOnceInBoundedMemory) {
    open_listening("main", "index.html");
    // One round: many calls at once, of every kind of answer: the record, a
    // refused argument, an unknown name, a refused and a granted plug-in
    // command, and subscriptions that are never taken back.
    const std::string round = R"(
        const b = window.__VL_BRIDGE__;
        const kinds = [
          ['get_state', {}, (ok, v) => ok && v.phase === 'work'],
          ['ack_blink', {}, (ok, v) => ok && typeof v.daily_blinks === 'number'],
          ['set_work_dur', { mins: '20' }, (ok, v) => !ok && v.includes('`mins`')],
          ['nope', {}, (ok, v) => !ok && v === 'Command nope not found'],
          ['plugin:updater|check', {}, (ok, v) => !ok && v === 'Command plugin:updater|check not allowed by ACL'],
          ['plugin:app|name', {}, (ok, v) => ok && v === 'Verdalune'],
          ['plugin:event|listen', { event: 'flood', target: { kind: 'Any' }, handler: 1 }, () => true],
        ];
        const n = 1400;
        const answers = new Array(n).fill(0);
        let right = 0;
        await Promise.all(Array.from({ length: n }, (_, i) => {
          const [cmd, args, check] = kinds[i % kinds.length];
          return b.invoke(cmd, args).then((v) => [true, v], (e) => [false, e]).then(([ok, v]) => {
            answers[i] += 1;
            if (check(ok, v)) right += 1;
          });
        }));
        return { once: answers.every((c) => c === 1), right, n };)";
    std::size_t settled_heap = 0;
    for (int r = 0; r < 12; ++r) {
        auto out = run_js(t->view("main"), round);
        ASSERT_EQ(out, R"({"once":true,"right":1400,"n":1400})") << "round " << r;
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        // The first rounds fill caches and pools; after that the heap is flat.
        if (r == 3) settled_heap = heap_in_use();
    }
    EXPECT_LE(t->record("main")->subscriptions.size(), 256u)
        << "a page's subscriptions grow without bound";
    if (!kHeapMeasurable) GTEST_SKIP() << "no heap figures under a sanitizer";
    const std::size_t grown = heap_in_use() - std::min(heap_in_use(), settled_heap);
    // 8 rounds of 1,400 calls: a leak of 32 bytes a call would pass 350 KB.
    EXPECT_LT(grown, 256u * 1024u) << "the shell's heap grew by " << grown << " bytes";
}

TEST_F(DesktopFaults, AFloodOfEventsToBothPagesLeavesTheHeapFlat) {
    open_listening("main", "index.html");
    open_listening("mini", "mini.html");
    ASSERT_EQ(invoke(t->view("main"), "start"), R"({"ok":null})");
    const std::string payload = verdalune::state_to_json(record());
    std::size_t settled_heap = 0;
    int sent = 0;
    for (int r = 0; r < 12; ++r) {
        // Many times the ticker's rate: 500 "state-update"s to each page at once.
        for (int i = 0; i < 250; ++i) {
            (void)t->shell().emit_to_window("mini", "state-update", payload);
            (void)t->shell().emit_to_window("main", "state-update", payload);
            sent += 2;
        }
        // Each page holds one subscription for any target: it gets every copy.
        ASSERT_TRUE(pump_until([&] {
            return run_js(t->view("main"), "return window.__updates.length;") ==
                       std::to_string(sent) &&
                   run_js(t->view("mini"), "return window.__updates.length;") ==
                       std::to_string(sent);
        })) << "round "
            << r;
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
        if (r == 3) settled_heap = heap_in_use();
    }
    if (!kHeapMeasurable) GTEST_SKIP() << "no heap figures under a sanitizer";
    const std::size_t grown = heap_in_use() - std::min(heap_in_use(), settled_heap);
    // 8 rounds of 1,000 deliveries of a 700-byte record: a delivery that kept
    // its text would pass 5 MB.
    EXPECT_LT(grown, 512u * 1024u) << "the shell's heap grew by " << grown << " bytes";
}

}  // namespace
}  // namespace vltest
