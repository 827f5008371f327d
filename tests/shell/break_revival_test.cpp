// The break after the pages' web process dies, with the program's own main
// page, grants and page scripts and the real core behind the bridge: the page
// loaded again finds the break in the record and shows its overlay, counting
// on from what it kept, and the overlay's buttons end the break.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "shell/gtk/app.h"
#include "shell/gtk/window.h"
#include "shell/text.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/ticker.h"

namespace verdalune::testkit {
namespace {

// What a page's break overlay shows (how many there are, the heading, the
// exercise, whether the start button is disabled); "none" when it has none.
constexpr const char* kOverlay = R"(
    const o = document.getElementById('breakOverlay');
    if (!o) return 'none';
    return [document.querySelectorAll('#breakOverlay').length, o.children[1].textContent,
            o.children[6].textContent, document.getElementById('overlayBtn').disabled];)";

class BreakRevival : public ::testing::Test {
protected:
    void TearDown() override { shut(); }

    // Starts the program's windows and waits until the main page has drawn
    // its first record.
    void launch() {
        state = std::make_shared<verdalune::State>(verdalune::system_clock());
        sent = std::make_shared<Sent>();
        // The ticker is stepped by the test.
        app = start_program(state,
                            [sent = sent](shell::ShellHandle handle, shell::CommandCall& call) {
                                sent->add(call.window_label, call.name);
                                return verdalune::handle_command(handle, call);
                            });
        ASSERT_TRUE(app);
        ASSERT_TRUE(started("main", false, 0));
    }

    void shut() {
        if (!app) return;
        shell::gtk::close_app(app);
        app.reset();
        pump_until([] { return !g_main_context_pending(nullptr); }, 2s);
    }

    WebKitWebView* view(const std::string& label) {
        shell::gtk::WindowRecord* w = shell::gtk::find_window(*app, label);
        return w ? w->view : nullptr;
    }

    // The window's page has loaded (revived or not, as said), subscribed and
    // fetched the record for its first drawing: more than `fetched` "get_state"
    // from that window so far. Only a web process this far may be killed: one
    // killed while it starts takes the whole program down inside the engine.
    bool started(const std::string& label, bool revived, long fetched) {
        return pump_until([&] {
            WebKitWebView* v = view(label);
            if (!v || webkit_web_view_is_loading(v) || sent->count(label, "get_state") <= fetched)
                return false;
            return run_js(v, std::string("return document.readyState === 'complete' && "
                                         "(window.__VL_REVIVED__ === true) === ") +
                                 (revived ? "true;" : "false;")) == "true";
        });
    }

    std::string overlay(const std::string& label) {
        return run_js(view(label), kOverlay).value_or("(no answer)");
    }

    // Waits for the page's overlay; gives what it shows.
    std::string overlay_shown(const std::string& label) {
        std::string shown;
        pump_until([&] { return (shown = overlay(label)) != "\"none\""; });
        return shown;
    }

    // A press on one of the page's controls, as its press handling passes it on.
    void press(const std::string& label, const std::string& id) {
        ASSERT_EQ(run_js(view(label), "document.getElementById(a).click(); return true;",
                         "\"" + id + "\""),
                  "true")
            << id;
    }

    std::string countdown(const std::string& label) {
        return run_js(view(label),
                      "return document.getElementById('overlayCountdown').textContent;")
            .value_or("(no answer)");
    }

    // The record's break as one overlay should show it: "Short Break", the
    // record's exercise, the start button disabled or not.
    std::string short_break_shown(bool start_disabled) {
        const verdalune::WellnessState now = *state->lock();
        EXPECT_EQ(now.phase, verdalune::Phase::short_break);
        return "[1,\"Short Break\"," + shell::json_quote(now.exercise) + "," +
               (start_disabled ? "true" : "false") + "]";
    }

    bool back_at_work() {
        return pump_until([&] {
            const verdalune::WellnessState now = *state->lock();
            return now.phase == verdalune::Phase::work && now.running;
        });
    }

    // Commands that reached the core, by window and name.
    struct Sent {
        std::mutex mutex;
        std::vector<std::pair<std::string, std::string>> calls;
        void add(const std::string& label, const std::string& name) {
            std::lock_guard lock(mutex);
            calls.emplace_back(label, name);
        }
        long count(const std::string& label, const std::string& name) {
            std::lock_guard lock(mutex);
            return std::count(calls.begin(), calls.end(), std::make_pair(label, name));
        }
    };

    std::shared_ptr<verdalune::State> state;
    std::shared_ptr<Sent> sent;
    std::shared_ptr<shell::gtk::App> app;
};

// Skipped into a break, the web process dies: the main page loaded again shows
// the break's overlay. Its count goes on from what the page kept: the revived
// page's clock is set past the break's five minutes, so the count has run out
// and the start button begins the work phase. With the eye-care window open
// (its page, a copy of the main page, opened by this break without an
// overlay), that page is revived in the break as well.
TEST_F(BreakRevival, AKillDuringABreakLeavesTheRevivedMainPageWithTheBreaksOverlay) {
    for (const bool eye_open : {false, true}) {
        SCOPED_TRACE(eye_open ? "with the eye-care window open" : "main window alone");
        ASSERT_NO_FATAL_FAILURE(launch());
        // The break after the third session of the day opens the eye-care window.
        if (eye_open) state->lock()->daily_sessions = 2;
        press("main", "btnSkip");
        ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
        if (eye_open) {
            ASSERT_TRUE(started("eye", false, 0));
            EXPECT_EQ(overlay("eye"), "\"none\"") << "a first load opened an overlay";
        }
        const long fetched_main = sent->count("main", "get_state");
        const long fetched_eye = sent->count("eye", "get_state");

        // Only the next document of the main window sees the later clock.
        WebKitUserScript* later =
            webkit_user_script_new("Date.now = ((now) => () => now() + 400000)(Date.now);",
                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(shell::gtk::find_window(*app, "main")->content.get(),
                                               later);
        webkit_user_script_unref(later);
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());

        ASSERT_TRUE(started("main", true, fetched_main)) << "the main page did not come back";
        EXPECT_EQ(overlay_shown("main"), short_break_shown(false));
        EXPECT_EQ(countdown("main"), "\"00:00\"");
        if (eye_open) {
            ASSERT_TRUE(started("eye", true, fetched_eye)) << "the eye-care page did not come back";
            const std::string eye = overlay_shown("eye");
            EXPECT_TRUE(eye.starts_with("[1,\"Short Break\",")) << eye;
        }

        press("main", "overlayBtn");
        EXPECT_TRUE(back_at_work()) << "the start button did not begin the work phase";
        EXPECT_TRUE(pump_until([&] { return overlay("main") == "\"none\""; }));
        shut();
    }
}

// The work phase ends (the ticker's end of the phase sends "show-break") while
// the main page is dead, as the page loaded again starts, before it
// subscribed, or after: either way the page shows one overlay of the break,
// and its skip button ends the break.
TEST_F(BreakRevival, AWorkPhaseEndingAroundTheKillStillOpensTheOverlay) {
    enum class When { page_dead, document_committed, page_started };
    const std::pair<When, const char*> cases[] = {
        {When::page_dead, "while the page is dead"},
        {When::document_committed, "as the new document starts"},
        {When::page_started, "after the page started again"},
    };
    for (const auto& [when, what] : cases) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(launch());
        press("main", "btnPlay");
        ASSERT_TRUE(pump_until([&] { return state->lock()->running; }));
        // The next tick ends the work phase.
        state->lock()->secs_remaining = 0;
        const long fetched = sent->count("main", "get_state");

        struct AtCommit {
            shell::ShellHandle handle;
            bool ticked = false;
        } at_commit{app->handle()};
        WebKitWebView* main = view("main");
        gulong on_load = 0;
        if (when == When::document_committed) {
            on_load = g_signal_connect(
                main, "load-changed",
                G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer data) {
                    auto* at = static_cast<AtCommit*>(data);
                    if (event != WEBKIT_LOAD_COMMITTED || at->ticked) return;
                    at->ticked = true;
                    // No script of the new document has run: it has not subscribed.
                    EXPECT_EQ(verdalune::tick_once(at->handle),
                              verdalune::TickOutcome::ended_phase);
                }),
                &at_commit);
        }
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        if (when == When::page_dead) {
            EXPECT_EQ(verdalune::tick_once(app->handle()), verdalune::TickOutcome::ended_phase);
        }
        ASSERT_TRUE(started("main", true, fetched)) << "the main page did not come back";
        if (when == When::document_committed) {
            g_signal_handler_disconnect(main, on_load);
            EXPECT_TRUE(at_commit.ticked);
        }
        if (when == When::page_started) {
            EXPECT_EQ(overlay("main"), "\"none\"") << "an overlay in the work phase";
            EXPECT_EQ(verdalune::tick_once(app->handle()), verdalune::TickOutcome::ended_phase);
        }

        EXPECT_EQ(overlay_shown("main"), short_break_shown(true));
        press("main", "overlaySkip");
        EXPECT_TRUE(back_at_work()) << "skip did not end the break";
        EXPECT_TRUE(pump_until([&] { return overlay("main") == "\"none\""; }));
        shut();
    }
}

}  // namespace
}  // namespace verdalune::testkit
