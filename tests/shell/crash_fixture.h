// The crashing pages' fixture: the real core behind the shell, pages that
// subscribe to its events as the program's pages do, and the crash
// bookkeeping's clock and timers in the test's hands.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

#include "harness.h"
#include "shell/gtk/app.h"
#include "shell/gtk/window.h"
#include "src/commands.h"
#include "src/state.h"

namespace verdalune::testkit {

// Time moves only when a test moves it, and a timer runs when the clock
// passes its time.
struct FakeTime {
    struct Timer {
        std::int64_t due_us;
        std::function<void()> fn;
    };
    std::int64_t now_us = 0;
    guint next_id = 1;
    std::map<guint, Timer> pending;
    std::vector<std::chrono::milliseconds> asked;  // every wait started, in order

    void install(shell::gtk::Seams& seams) {
        seams.monotonic_us = [this] { return now_us; };
        seams.start_timer = [this](std::chrono::milliseconds delay, std::function<void()> fn) {
            asked.push_back(delay);
            const std::int64_t due =
                now_us + std::chrono::duration_cast<std::chrono::microseconds>(delay).count();
            pending.emplace(next_id, Timer{due, std::move(fn)});
            return next_id++;
        };
        seams.cancel_timer = [this](guint id) { EXPECT_EQ(pending.erase(id), 1u) << id; };
    }

    void advance(std::chrono::microseconds by) {
        now_us += by.count();
        for (auto it = pending.begin(); it != pending.end(); it = pending.begin()) {
            while (it != pending.end() && it->second.due_us > now_us) ++it;
            if (it == pending.end()) return;
            auto fn = std::move(it->second.fn);
            pending.erase(it);
            fn();
        }
    }
};

// The background of the pages below: dark, as the program's main page is.
inline constexpr const char* kPageBackground = "#0b0b0d";
// The same colour, half see-through: the background of translucent.html.
inline constexpr const char* kTranslucentBackground = "rgba(11, 11, 13, 0.5)";

// Pages that subscribe to "state-update" as soon as they load, as the
// program's pages do, and keep the countdowns that arrive; translucent.html
// is index.html over a translucent background.
inline std::vector<std::pair<std::string, std::string>> subscribing_pages() {
    auto pages = standard_pages();
    pages.emplace_back("/translucent.html", "");
    const std::string body =
        "<script type=\"module\">\n"
        "window.__updates = [];\n"
        "const b = window.__VL_BRIDGE__;\n"
        "const id = b.callback((e) => window.__updates.push(e.payload.secs_remaining));\n"
        "window.__listening = b.invoke('plugin:event|listen',\n"
        "    { event: 'state-update', target: { kind: 'Any' }, handler: id });\n"
        "</script>";
    for (auto& [key, page] : pages) {
        if (key == "/index.html" || key == "/mini.html" || key == "/translucent.html") {
            const std::string background =
                key == "/translucent.html" ? kTranslucentBackground : kPageBackground;
            page = "<!doctype html><html><head><meta charset=\"utf-8\"><style>html { background: " +
                   background + "; }</style></head><body><p>" + key + "</p>" + body +
                   "</body></html>";
        }
    }
    return pages;
}

// Windows over those pages, with the real core behind the bridge, whose web
// process the test kills.
class CrashingPages : public ::testing::Test {
protected:
    void SetUp() override {
        TestAppOptions options;
        options.pages = subscribing_pages();
        options.granted.push_back("plugin:window|show");
        options.adjust_seams = [this](shell::gtk::Seams& seams) { time.install(seams); };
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
    void open_listening(const std::string& label, const std::string& page,
                        std::function<void(shell::WindowSettings&)> adjust = {}) {
        t->open(label, page, std::move(adjust));
        ASSERT_EQ(run_js(t->view(label), "await window.__listening; return true;"), "true")
            << label;
        // A first load is not a revival.
        ASSERT_EQ(run_js(t->view(label), "return window.__VL_REVIVED__ ?? null;"), "null") << label;
    }

    // A page loaded anew after a crash: the bridge is there, the marker that
    // the old document carried is not, it knows it was revived, and it
    // listens again.
    bool reloaded(const std::string& label) {
        WebKitWebView* v = t->view(label);
        if (!v || webkit_web_view_is_loading(v)) return false;
        auto fresh =
            run_js(v,
                   "return document.readyState === 'complete' && !!window.__VL_BRIDGE__ && "
                   "window.__marker === undefined && window.__VL_REVIVED__ === true && "
                   "!!window.__listening;");
        return fresh == "true";
    }

    void mark(const std::string& label) {
        ASSERT_EQ(run_js(t->view(label), "window.__marker = 1; return true;"), "true");
    }

    // The window's page is loaded anew and the core answers it through the
    // bridge. Only a web process this far may be killed: one killed while it
    // starts takes the whole program down inside the engine.
    bool back_and_answering(const std::string& label) {
        if (!pump_until([&] { return reloaded(label); })) return false;
        return invoke(t->view(label), "get_state").starts_with("{\"ok\":{");
    }

    // Kills the web process and waits until the shell has decided: answers
    // true when it reloaded the page at once, false when a retry waits. With
    // the window alone: beside others, its page may come back in a new view,
    // which this does not watch.
    bool crash_and_see(const std::string& label) {
        struct Seen {
            bool terminated = false;
            bool started = false;  // a load started (the page was idle before the kill)
        } seen;
        WebKitWebView* view = t->view(label);
        const gulong on_crash = g_signal_connect(
            view, "web-process-terminated",
            G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
                static_cast<Seen*>(data)->terminated = true;
            }),
            &seen);
        const gulong on_load =
            g_signal_connect(view, "load-changed",
                             G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                                 if (event == WEBKIT_LOAD_STARTED) {
                                     static_cast<Seen*>(data)->started = true;
                                 }
                             }),
                             &seen);
        mark(label);
        kill_web_processes();
        EXPECT_TRUE(pump_until([&] {
            return seen.started || (seen.terminated && !time.pending.empty());
        })) << label
            << ": after the crash, neither a reload nor a retry";
        g_signal_handler_disconnect(view, on_crash);
        g_signal_handler_disconnect(view, on_load);
        return seen.started;
    }

    // Crashes the page as often as the quick reloads allow, then once more:
    // the window is left without its page and one retry waits.
    void crash_until_reloads_stop(const std::string& label) {
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(crash_and_see(label)) << "crash " << i + 1 << " was not reloaded";
            ASSERT_TRUE(back_and_answering(label)) << "crash " << i + 1;
        }
        const std::size_t asked = time.asked.size();
        ASSERT_FALSE(crash_and_see(label)) << "a crash loop is reloaded without end";
        ASSERT_EQ(time.pending.size(), 1u) << "no retry waits for the blank window";
        ASSERT_EQ(time.asked.size(), asked + 1);
    }

    std::string last_update(const std::string& label) {
        return run_js(t->view(label), "return window.__updates.at(-1) ?? null;").value_or("(none)");
    }

    verdalune::WellnessState record() { return *state->lock(); }

    FakeTime time;  // outlives the application, which cancels its timers last
    std::shared_ptr<verdalune::State> state =
        std::make_shared<verdalune::State>(verdalune::system_clock());
    std::unique_ptr<TestApp> t;
};

}  // namespace verdalune::testkit
