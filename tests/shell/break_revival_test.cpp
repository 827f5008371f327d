// The break after the pages' web process dies, with the program's own main
// page, grants and page scripts and the real core behind the bridge: the page
// loaded again finds the break in the record and shows its overlay, counting
// on from what it kept, and the overlay's buttons end the break.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "crash_fixture.h"
#include "harness.h"
#include "shell/gtk/app.h"
#include "shell/gtk/window.h"
#include "shell/text.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/ticker.h"
#include "src/windows.h"

namespace verdalune::testkit {
namespace {

// What a page's break overlay shows (how many there are, the heading, the
// exercise, whether the start button is disabled); "none" when it has none.
constexpr const char* kOverlay = R"(
    const o = document.getElementById('breakOverlay');
    if (!o) return 'none';
    return [document.querySelectorAll('#breakOverlay').length, o.children[1].textContent,
            o.children[6].textContent, document.getElementById('overlayBtn').disabled];)";

// The summary overlay's text, or "none".
constexpr const char* kSummary = R"(
    const o = document.getElementById('summaryOverlay');
    return o ? o.textContent : 'none';)";

// Set on a window's view before a kill: a view without it is a new one.
constexpr const char* kOldView = "verdalune-test-old-view";

class BreakRevival : public ::testing::Test {
protected:
    void TearDown() override { shut(); }

    // Starts the program's windows and waits until the main page has drawn
    // its first record. `adjust_seams` as for start_program.
    void launch(const std::function<void(shell::gtk::Seams&)>& adjust_seams = {}) {
        state = std::make_shared<verdalune::State>(verdalune::system_clock());
        sent = std::make_shared<Sent>();
        // The ticker is stepped by the test.
        app = start_program(
            state,
            [sent = sent](shell::ShellHandle handle, shell::CommandCall& call) {
                sent->add(call.window_label, call.name);
                return verdalune::handle_command(handle, call);
            },
            adjust_seams);
        ASSERT_TRUE(app);
        ASSERT_TRUE(started("main", false, 0));
    }

    void shut() {
        if (!app) return;
        close_and_wait(app, processes_before);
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

    // What the page's overlay shows once its start-up has drawn the record it
    // fetched: a command's reply comes after the replies to the commands sent
    // before it.
    std::string settled_overlay(const std::string& label) {
        EXPECT_TRUE(invoke(view(label), "get_state").starts_with("{\"ok\":{")) << label;
        return overlay(label);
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

    // Waits until the page's countdown shows another second; gives it.
    std::string next_second(const std::string& label) {
        const std::string before = countdown(label);
        std::string now = before;
        EXPECT_TRUE(pump_until([&] { return (now = countdown(label)) != before; }))
            << label << " does not count on from " << before;
        return now;
    }

    std::string summary(const std::string& label) {
        return run_js(view(label), kSummary).value_or("(no answer)");
    }

    // The window's next documents read a clock `ms` ahead of the real one.
    void clock_ahead(const std::string& label, int ms) {
        const std::string source =
            "Date.now = ((now) => () => now() + " + std::to_string(ms) + ")(Date.now);";
        WebKitUserScript* later =
            webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(shell::gtk::find_window(*app, label)->content.get(),
                                               later);
        webkit_user_script_unref(later);
    }

    void mark_view(const std::string& label) {
        g_object_set_data(G_OBJECT(view(label)), kOldView, GINT_TO_POINTER(1));
    }
    bool new_view(const std::string& label) {
        return g_object_get_data(G_OBJECT(view(label)), kOldView) == nullptr;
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

    FakeTime time;  // when a test installs it: outlives the application
    std::shared_ptr<verdalune::State> state;
    std::shared_ptr<Sent> sent;
    std::set<pid_t> processes_before = web_processes();  // before the application
    std::shared_ptr<shell::gtk::App> app;
};

// Skipped into a break, the web process dies: the main page loaded again shows
// the break's overlay. Its count goes on from what the page kept: the revived
// page's clock is set past the break's five minutes, so the count has run out
// and the start button begins the work phase. With the eye-care window open
// (its page, a copy of the main page, opened by this break without an
// overlay), that page comes back in a new view of its window, and without an
// overlay, as it was.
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
        if (eye_open) mark_view("eye");

        // Only the next document of the main window sees the later clock.
        clock_ahead("main", 400000);
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());

        ASSERT_TRUE(started("main", true, fetched_main)) << "the main page did not come back";
        EXPECT_EQ(overlay_shown("main"), short_break_shown(false));
        EXPECT_EQ(countdown("main"), "\"00:00\"");
        if (eye_open) {
            ASSERT_TRUE(started("eye", true, fetched_eye)) << "the eye-care page did not come back";
            EXPECT_TRUE(new_view("eye"));
            EXPECT_EQ(settled_overlay("eye"), "\"none\"") << "an overlay the window never showed";
        }

        press("main", "overlayBtn");
        EXPECT_TRUE(back_at_work()) << "the start button did not begin the work phase";
        EXPECT_TRUE(pump_until([&] { return overlay("main") == "\"none\""; }));
        shut();
    }
}

// The eye-care window's page dies before it has started: the web process is
// killed before the window's first document commits, or as it commits, before
// any script of it has run. The window comes back all the same, and as a first
// load: at the break that opened it, without an overlay.
TEST_F(BreakRevival, AnEyeCareWindowLostBeforeItsPageStartedComesBackWithoutAnOverlay) {
    enum class When { before_commit, at_commit };
    const std::pair<When, const char*> cases[] = {
        {When::before_commit, "killed before the first document committed"},
        {When::at_commit, "killed as the first document committed"},
    };
    for (const auto& [when, what] : cases) {
        SCOPED_TRACE(what);
        ASSERT_NO_FATAL_FAILURE(launch());
        press("main", "btnPlay");
        ASSERT_TRUE(pump_until([&] { return state->lock()->running; }));
        {
            // The next tick ends the day's third session: its break opens the
            // eye-care window.
            auto record = state->lock();
            record->daily_sessions = 2;
            record->secs_remaining = 0;
        }
        // The eye-care page's first document never gets past its start until
        // the kill: no script of its own runs.
        const auto stop = shell::gtk::UserScriptPtr::adopt(
            webkit_user_script_new("if (location.pathname === '/eye.html') for (;;) {}",
                                   WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                   WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
        app->user_scripts.push_back(stop);
        const long fetched_main = sent->count("main", "get_state");

        // Made here, on this thread: nothing of its page has happened yet.
        ASSERT_EQ(verdalune::tick_once(app->handle()), verdalune::TickOutcome::ended_phase);
        shell::gtk::WindowRecord* eye = shell::gtk::find_window(*app, "eye");
        ASSERT_TRUE(eye) << "the break did not open the eye-care window";
        // The kill, and the page let go for its next document.
        struct Kill {
            shell::gtk::WindowRecord* eye;
            WebKitUserScript* stop;
            bool done = false;
            void now() {
                kill_web_processes();
                webkit_user_content_manager_remove_script(eye->content.get(), stop);
                done = true;
            }
        } kill{eye, stop.get()};
        if (when == When::before_commit) {
            ASSERT_NO_FATAL_FAILURE(kill.now());
        } else {
            g_signal_connect(
                eye->view, "load-changed",
                G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                    if (event != WEBKIT_LOAD_COMMITTED) return;
                    g_signal_handlers_disconnect_by_data(view, data);
                    static_cast<Kill*>(data)->now();
                }),
                &kill);
            ASSERT_TRUE(pump_until([&] { return kill.done; })) << "the document never committed";
        }

        ASSERT_TRUE(started("eye", false, 0))
            << "the eye-care page did not come back as a first load";
        EXPECT_EQ(settled_overlay("eye"), "\"none\"") << "an overlay the window never showed";
        ASSERT_TRUE(started("main", true, fetched_main)) << "the main page did not come back";
        EXPECT_EQ(overlay_shown("main"), short_break_shown(true));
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

// The eye-care window, open since an earlier break, shows a later break's
// overlay beside the main window's; the web process dies. The main page comes
// back in its own view, the eye-care page in a new one: both show the break's
// overlay again with one count, counting on from the count they kept (their
// clocks set a minute on, so the count is a minute less than it was).
TEST_F(BreakRevival, WindowsShowingOneBreakComeBackWithOneCount) {
    ASSERT_NO_FATAL_FAILURE(launch());
    // The break after the third session of the day opens the eye-care window.
    state->lock()->daily_sessions = 2;
    press("main", "btnSkip");
    ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
    ASSERT_TRUE(started("eye", false, 0));
    ASSERT_EQ(settled_overlay("eye"), "\"none\"");
    press("main", "overlaySkip");
    ASSERT_TRUE(back_at_work());
    ASSERT_TRUE(pump_until([&] { return overlay("main") == "\"none\""; }));

    // The next break reaches both pages.
    press("main", "btnSkip");
    ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
    ASSERT_EQ(overlay_shown("eye"), short_break_shown(true));
    const long fetched_main = sent->count("main", "get_state");
    const long fetched_eye = sent->count("eye", "get_state");
    mark_view("main");
    mark_view("eye");
    clock_ahead("main", 60000);
    clock_ahead("eye", 60000);
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());

    ASSERT_TRUE(started("main", true, fetched_main)) << "the main page did not come back";
    ASSERT_TRUE(started("eye", true, fetched_eye)) << "the eye-care page did not come back";
    EXPECT_FALSE(new_view("main"));
    EXPECT_TRUE(new_view("eye"));
    EXPECT_EQ(overlay_shown("main"), short_break_shown(true));
    EXPECT_EQ(overlay_shown("eye"), short_break_shown(true));
    std::string main;
    std::string eye;
    EXPECT_TRUE(pump_until([&] {
        main = countdown("main");
        eye = countdown("eye");
        return main == eye;
    })) << "main shows "
        << main << ", the eye-care window " << eye;
    EXPECT_LE(main, "\"04:00\"") << "not counted on from the count kept";
    EXPECT_GE(main, "\"03:30\"");
    EXPECT_LT(next_second("main"), main);
    EXPECT_LT(next_second("eye"), eye);
}

// The daily summary open beneath a break's overlay when the web process dies:
// the main page comes back with both, the summary as it was, beneath.
TEST_F(BreakRevival, TheSummaryOpenBeneathABreakComesBackWithIt) {
    ASSERT_NO_FATAL_FAILURE(launch());
    press("main", "btnSummary");
    std::string before;
    ASSERT_TRUE(pump_until([&] { return (before = summary("main")) != "\"none\""; }));
    press("main", "btnSkip");
    ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
    const long fetched = sent->count("main", "get_state");
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());

    ASSERT_TRUE(started("main", true, fetched)) << "the main page did not come back";
    EXPECT_EQ(overlay_shown("main"), short_break_shown(true));
    EXPECT_EQ(summary("main"), before);
    EXPECT_EQ(run_js(view("main"),
                     "return document.elementFromPoint(innerWidth / 2, innerHeight / 2)"
                     ".closest('[id$=Overlay]').id;"),
              "\"breakOverlay\"");

    // The break over, the summary is still there.
    press("main", "overlaySkip");
    EXPECT_TRUE(back_at_work());
    EXPECT_TRUE(pump_until([&] { return overlay("main") == "\"none\""; }));
    EXPECT_EQ(summary("main"), before);
}

// What the pages keep lives for one run of the program: the next run's main
// page finds nothing of the last run's break, only the record its own first
// load made.
TEST_F(BreakRevival, NothingKeptCarriesIntoTheNextRun) {
    constexpr const char* kKept =
        "return [localStorage.length, localStorage.getItem('verdalune.breakCount') !== null];";
    ASSERT_NO_FATAL_FAILURE(launch());
    press("main", "btnSummary");
    press("main", "btnSkip");
    ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
    ASSERT_TRUE(pump_until([&] { return summary("main") != "\"none\""; }));
    EXPECT_EQ(run_js(view("main"), kKept), "[2,true]") << "the count and the window's overlays";
    shut();

    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(run_js(view("main"), kKept), "[1,false]") << "more than the new page's own record";
}

// The main window's page waits for its retry, the quick reloads of the crash
// spell spent, while a window opened meanwhile (the mini window) starts a web
// process of its own: the main page then comes back in a new view, joined to
// that process, and its break's overlay counts on from the count it kept.
TEST_F(BreakRevival, TheMainPageInANewViewCountsOn) {
    ASSERT_NO_FATAL_FAILURE(launch([&](shell::gtk::Seams& seams) { time.install(seams); }));
    press("main", "btnSkip");
    ASSERT_EQ(overlay_shown("main"), short_break_shown(true));

    // Each quick reload keeps the main window's view.
    mark_view("main");
    for (int crash = 1; crash <= 3; ++crash) {
        SCOPED_TRACE(crash);
        const long fetched = sent->count("main", "get_state");
        ASSERT_NO_FATAL_FAILURE(kill_web_processes());
        ASSERT_TRUE(started("main", true, fetched)) << "the main page did not come back";
        ASSERT_FALSE(new_view("main"));
        ASSERT_EQ(overlay_shown("main"), short_break_shown(true));
    }
    const long fetched = sent->count("main", "get_state");
    ASSERT_NO_FATAL_FAILURE(kill_web_processes());
    ASSERT_TRUE(pump_until([&] { return time.pending.size() == 1; })) << "no retry waits";

    ASSERT_TRUE(verdalune::open_mini_window(app->handle()).ok());
    ASSERT_TRUE(pump_until([&] {
        WebKitWebView* mini = view("mini");
        return mini && !webkit_web_view_is_loading(mini) && sent->count("mini", "get_state") > 0;
    })) << "the mini page did not start";
    // Only the main window's next document sees the later clock.
    clock_ahead("main", 60000);
    // Shown, the main window's page comes back at once.
    ASSERT_TRUE(verdalune::show_and_focus(app->handle(), "main"));
    ASSERT_TRUE(started("main", true, fetched)) << "the main page did not come back";
    EXPECT_TRUE(new_view("main"));
    EXPECT_EQ(overlay_shown("main"), short_break_shown(true));
    const std::string shown = countdown("main");
    EXPECT_LE(shown, "\"04:00\"") << "not counted on from the count kept";
    EXPECT_GE(shown, "\"03:30\"");
    EXPECT_LT(next_second("main"), shown);
}

}  // namespace
}  // namespace verdalune::testkit
