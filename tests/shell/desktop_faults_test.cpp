// Faults of the desktop with the real core behind the shell: the pages' web
// process dies (the windows reload their pages and the core keeps counting;
// a window whose reloads stopped gets its page back later or when shown), and
// a page floods the bridge (every call is answered once, memory stays
// bounded).
#include <gtest/gtest.h>
#include <malloc.h>

#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "crash_fixture.h"
#include "harness.h"
#include "shell/gtk/window.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/state_json.h"
#include "src/ticker.h"
#include "src/tray.h"
#include "src/windows.h"

namespace verdalune::testkit {
namespace {

// Heap in use by glibc's allocator; a sanitizer replaces that allocator, and
// then there is nothing to read.
constexpr bool kHeapMeasurable =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    false;
#else
    true;
#endif
std::size_t heap_in_use() { return mallinfo2().uordblks; }

class DesktopFaults : public CrashingPages {};

TEST_F(DesktopFaults, TheWebProcessDiesThePagesReloadAndTheCoreKeepsCounting) {
    open_listening("main", "index.html");
    open_listening("mini", "mini.html");
    ASSERT_EQ(invoke(t->view("main"), "start"), R"({"ok":null})");
    for (int i = 0; i < 3; ++i) verdalune::tick_once(t->handle());
    ASSERT_TRUE(
        pump_until([&] { return last_update("main") == "1197" && last_update("mini") == "1197"; }));
    mark("main");
    mark("mini");

    kill_web_processes();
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
    // Compared by what it means: the page writes the core's 100.0 as 100.
    const std::string core_reply = "{\"ok\":" + verdalune::state_to_json(now) + "}";
    EXPECT_EQ(invoke(t->view("main"), "get_state"),
              run_js(t->view("main"), "return a;", core_reply).value_or("(not JSON)"));

    // A later load of the same pages is an ordinary one: not a revival.
    for (const char* label : {"main", "mini"}) {
        mark(label);
        webkit_web_view_reload(t->view(label));
        ASSERT_TRUE(pump_until([&] {
            WebKitWebView* v = t->view(label);
            return !webkit_web_view_is_loading(v) &&
                   run_js(v,
                          "return document.readyState === 'complete' && "
                          "!!window.__VL_BRIDGE__ && window.__marker === undefined;") == "true";
        })) << label
            << " did not load again";
        EXPECT_EQ(run_js(t->view(label), "return window.__VL_REVIVED__ ?? null;"), "null")
            << label << "'s second load was taken for a revival";
    }
}

// Crashes in quick succession stop the quick reloads, so a page that always
// crashes does not spin; a crash after a quiet spell is reloaded however many
// came before, and the waits start short again. The application's crash
// bookkeeping stands in for the crashes before.
TEST_F(DesktopFaults, ACrashLoopStopsReloadingButALaterCrashIsReloaded) {
    open_listening("main", "index.html");
    shell::gtk::CrashSpell& spell = t->app->crashes;
    WebKitWebView* view = t->view("main");

    // Three crashes just now: the fourth is not reloaded at once.
    spell.quick_reloads = 3;
    spell.last_us = time.now_us;
    EXPECT_FALSE(crash_and_see("main")) << "a crash loop is reloaded without end";

    // The page brought back by other means takes the waiting retry back.
    webkit_web_view_reload(view);
    ASSERT_TRUE(back_and_answering("main"));
    EXPECT_TRUE(time.pending.empty()) << "a retry waits for a page that is back";

    // The same count, and the longest wait, a quiet minute ago.
    spell.quick_reloads = 3;
    spell.waits = 3;
    time.advance(std::chrono::minutes(2));
    EXPECT_TRUE(crash_and_see("main")) << "a crash after a quiet spell left the window blank";
    ASSERT_TRUE(back_and_answering("main"));
    spell.quick_reloads = 3;
    EXPECT_FALSE(crash_and_see("main"));
    EXPECT_EQ(time.asked.back(), std::chrono::seconds(5)) << "the waits did not start afresh";
}

// Crashes count as one spell while each comes within a minute of the one
// before: the fourth is not reloaded. A minute and more apart, each starts
// afresh and is reloaded.
TEST_F(DesktopFaults, CrashesWithinAMinuteOfEachOtherRunOutTheQuickReloads) {
    using namespace std::chrono_literals;
    struct Case {
        std::chrono::seconds gap;
        bool fourth_reloaded;
    };
    const Case cases[] = {{2s, false}, {59s, false}, {61s, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.gap.count());
        open_listening("main", "index.html");
        for (int crash = 1; crash <= 3; ++crash) {
            ASSERT_TRUE(crash_and_see("main")) << "crash " << crash << " was not reloaded";
            ASSERT_TRUE(back_and_answering("main")) << "crash " << crash;
            time.advance(c.gap);
        }
        EXPECT_EQ(crash_and_see("main"), c.fourth_reloaded);
        shell::gtk::destroy_window(*t->record("main"));
        ASSERT_TRUE(pump_until([&] { return !t->record("main"); }));
        // The next case's crashes start a spell of their own.
        time.advance(std::chrono::minutes(2));
    }
}

// One crash takes every page of the one web process, so the windows share one
// allowance of quick reloads, however many each has seen: a window opened
// after two crashes is not reloaded at the fourth while the oldest waits. They
// wait together and come back together, the oldest in its own view and the
// other joined to its process in a new one.
TEST_F(DesktopFaults, TheWindowsOfOneWebProcessShareTheirQuickReloads) {
    open_listening("main", "index.html");
    // A view is known again by what it carries (a new one may take a freed
    // one's address).
    auto tag = [&](const char* label) {
        g_object_set_data(G_OBJECT(t->view(label)), "vl-before", GINT_TO_POINTER(1));
    };
    auto same_view = [&](const char* label) {
        return g_object_get_data(G_OBJECT(t->view(label)), "vl-before") != nullptr;
    };
    for (int crash = 1; crash <= 2; ++crash) {
        ASSERT_TRUE(crash_and_see("main")) << "crash " << crash << " was not reloaded";
        ASSERT_TRUE(back_and_answering("main")) << "crash " << crash;
    }
    open_listening("mini", "mini.html");
    ASSERT_TRUE(crash_and_see("main")) << "the third crash was not reloaded";
    ASSERT_TRUE(back_and_answering("main"));
    ASSERT_TRUE(back_and_answering("mini"));

    tag("main");
    tag("mini");
    EXPECT_FALSE(crash_and_see("main")) << "the fourth crash was reloaded at once";
    EXPECT_EQ(time.pending.size(), 1u) << "not one retry for both windows";
    EXPECT_FALSE(pump_until([&] { return reloaded("mini"); }, 3s))
        << "mini came back while main waits";

    time.advance(std::chrono::seconds(5));
    ASSERT_TRUE(back_and_answering("main"));
    ASSERT_TRUE(back_and_answering("mini"));
    EXPECT_TRUE(same_view("main")) << "the oldest window did not keep its view";
    EXPECT_FALSE(same_view("mini")) << "mini was not joined to main's process";
}

// Showing a window whose page is there, by any path the program has, shows
// that same document: it is not loaded again and its subscriptions answer.
TEST_F(DesktopFaults, AHealthyWindowShownAgainKeepsItsDocument) {
    using Step = std::function<void(TestApp&)>;
    auto hide = [](const char* label) {
        return [label](TestApp& app) { app.shell().window_hide(*app.shell().get_window(label)); };
    };
    struct Case {
        const char* what;
        const char* label;
        Step hide;
        Step show;
    };
    const Case cases[] = {
        {"window_show", "main", hide("main"),
         [](TestApp& app) { app.shell().window_show(*app.shell().get_window("main")); }},
        {"tray menu Show", "main", hide("main"),
         [](TestApp& app) { verdalune::on_tray_menu(app.handle(), shell::MenuEvent{"show"}); }},
        {"tray icon click", "main", hide("main"),
         [](TestApp& app) {
             verdalune::on_tray_click(app.handle(), shell::TrayIcon{"main", 0},
                                      shell::TrayIconEvent{});
         }},
        {"open_mini", "mini", hide("mini"),
         [](TestApp& app) { ASSERT_TRUE(verdalune::open_mini_window(app.handle()).ok()); }},
        {"open_main from the mini page", "main", hide("main"),
         [](TestApp& app) { ASSERT_EQ(invoke(app.view("mini"), "open_main"), R"({"ok":null})"); }},
        {"the page's own window show", "main", hide("main"),
         [](TestApp& app) {
             ASSERT_EQ(invoke(app.view("main"), "plugin:window|show"), R"({"ok":null})");
         }},
    };
    open_listening("main", "index.html");
    open_listening("mini", "mini.html");
    ASSERT_EQ(invoke(t->view("main"), "start"), R"({"ok":null})");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        int loads = 0;
        const gulong counting =
            g_signal_connect(t->view(c.label), "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                                 if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(count);
                             }),
                             &loads);
        mark(c.label);
        c.hide(*t);
        ASSERT_TRUE(pump_until([&] { return !shell::gtk::window_visible(*t->record(c.label)); }));
        c.show(*t);
        ASSERT_TRUE(pump_until([&] { return shell::gtk::window_visible(*t->record(c.label)); }));
        verdalune::tick_once(t->handle());
        const std::string now = std::to_string(record().secs_remaining);
        EXPECT_TRUE(pump_until([&] { return last_update(c.label) == now; }))
            << "its subscription no longer answers";
        EXPECT_EQ(loads, 0) << "the page was loaded again";
        EXPECT_EQ(run_js(t->view(c.label), "return window.__marker ?? null;"), "1");
        g_signal_handler_disconnect(t->view(c.label), counting);
    }
}

// A window left without its page after a crash loop gets it back as soon as
// the program shows it, however it shows it, without waiting for the retry.
TEST_F(DesktopFaults, AWindowLeftBlankByCrashesGetsItsPageBackWhenShown) {
    struct Case {
        const char* label;
        const char* page;
        std::function<void(shell::ShellHandle)> show;
    };
    const Case cases[] = {
        // Tray "Show", Activate and "open_main" all come to this.
        {"main", "index.html",
         [](shell::ShellHandle app) { app->window_show(*app->get_window("main")); }},
        {"mini", "mini.html",
         [](shell::ShellHandle app) { ASSERT_TRUE(verdalune::open_mini_window(app).ok()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        open_listening(c.label, c.page);
        ASSERT_NO_FATAL_FAILURE(crash_until_reloads_stop(c.label));
        // Closed to the tray, then shown.
        shell::gtk::hide_window(*t->record(c.label));
        c.show(t->handle());
        EXPECT_TRUE(back_and_answering(c.label)) << "the window was shown blank";
        EXPECT_TRUE(shell::gtk::window_visible(*t->record(c.label)));
        EXPECT_TRUE(time.pending.empty()) << "a retry waits for a page that is back";
        shell::gtk::destroy_window(*t->record(c.label));
        // The next case's crashes start a spell of their own.
        time.advance(std::chrono::minutes(2));
    }
}

// A window left without its page is tried again after a wait that grows to
// a cap; a page that crashes on every load is loaded once per wait, never
// sooner. A window that goes takes its waiting retry with it.
TEST_F(DesktopFaults, AWindowLeftBlankByCrashesIsTriedAgainAfterAGrowingWait) {
    using std::chrono::milliseconds;
    using namespace std::chrono_literals;
    open_listening("main", "index.html");
    ASSERT_NO_FATAL_FAILURE(crash_until_reloads_stop("main"));
    const std::vector<milliseconds> waits = {5s, 30s, 2min, 10min, 10min};
    for (std::size_t i = 0; i < waits.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(time.asked.back(), waits[i]);
        time.advance(waits[i] - 1ms);
        EXPECT_EQ(time.pending.size(), 1u);
        EXPECT_FALSE(reloaded("main")) << "the page was tried again before its wait";
        time.advance(1ms);
        ASSERT_TRUE(back_and_answering("main")) << "the window stayed blank after its wait";
        EXPECT_TRUE(time.pending.empty());
        // It crashes again at once: no quick reload, a longer wait.
        ASSERT_FALSE(crash_and_see("main")) << "a crash soon after a retry was reloaded at once";
        ASSERT_EQ(time.pending.size(), 1u);
    }
    shell::gtk::destroy_window(*t->record("main"));
    EXPECT_TRUE(time.pending.empty()) << "a destroyed window's retry still waits";
    // Were one left, its time comes: it must not reach the window that went.
    time.advance(1h);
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
}  // namespace verdalune::testkit
