// The program's windows as a user meets them, with the program's own pages,
// grants and page scripts and the real core behind the bridge: the engine's
// own menu (Back, Forward, Reload) never opens over them, from the secondary
// button or from the keyboard, and the page's press handling keeps working.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "shell/gtk/app.h"
#include "src/commands.h"
#include "src/state.h"
#include "src/windows.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

class EngineMenu : public ::testing::Test {
protected:
    void SetUp() override {
        app = start_program(state,
                            [sent = sent](shell::ShellHandle handle, shell::CommandCall& call) {
                                sent->add(call.name);
                                return verdalune::handle_command(handle, call);
                            });
        ASSERT_TRUE(app);

        shell::gtk::WindowRecord* main = shell::gtk::find_window(*app, "main");
        ASSERT_NE(main, nullptr);
        window = main->window;
        view = main->view;
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
        // Started: the page has subscribed and drawn the record it fetched,
        // so its press handling is wired.
        ASSERT_TRUE(pump_until([&] { return sent->count("get_state") >= 1; }));
        ASSERT_TRUE(pump_until(
            [&] { return run_js(view, "return document.readyState === 'complete';") == "true"; }));
        // What the engine does with the input, seen from the page: menu
        // requests and primary releases (the engine gives the page no
        // release of the secondary button). The marker goes with the
        // document.
        ASSERT_EQ(run_js(view,
                         "window.__menus = 0; window.__ups = 0; window.__marker = 1;"
                         "addEventListener('contextmenu', () => window.__menus++);"
                         "addEventListener('mouseup', () => window.__ups++);"
                         "return true;"),
                  "true");
        g_signal_connect(view, "load-changed",
                         G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer count) {
                             if (event == WEBKIT_LOAD_STARTED) ++*static_cast<int*>(count);
                         }),
                         &loads);
    }

    void TearDown() override { close_and_wait(app, processes_before); }

    // A counter the test keeps in the page; -1 when the page has none.
    int page_number(const std::string& name) {
        auto out = run_js(view, "return window." + name + " ?? -1;");
        return out ? std::atoi(out->c_str()) : -1;
    }

    // The centre of the element on the root window.
    std::pair<int, int> centre_of(const std::string& id) {
        auto out =
            run_js(view,
                   "const r = document.getElementById(a).getBoundingClientRect();"
                   "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];",
                   "\"" + id + "\"");
        EXPECT_TRUE(out.has_value()) << id;
        int x = 0, y = 0;
        if (out) std::sscanf(out->c_str(), "[%d,%d]", &x, &y);
        int ox = 0, oy = 0, dx = 0, dy = 0;
        gdk_window_get_origin(gtk_widget_get_window(window), &ox, &oy);
        gtk_widget_translate_coordinates(GTK_WIDGET(view), window, 0, 0, &dx, &dy);
        return {ox + dx + x, oy + dy + y};
    }

    // A press and release of the button on the element, as a user gives it.
    void press_on(const std::string& id, int button) {
        auto [x, y] = centre_of(id);
        pointer_to(x, y);
        pointer_button(button, true);
        pointer_button(button, false);
    }

    // A primary press and release; returns once the page has had the
    // release and anything it sent for it has arrived.
    bool click_on(const std::string& id) {
        const int ups = page_number("__ups");
        press_on(id, 1);
        return pump_until([&] { return page_number("__ups") == ups + 1; }, 5s) &&
               run_js(view, "return true;") == "true";
    }

    // Commands that reached the core, by name.
    struct Sent {
        std::mutex mutex;
        std::vector<std::string> names;
        void add(const std::string& name) {
            std::lock_guard lock(mutex);
            names.push_back(name);
        }
        long count(const std::string& name) {
            std::lock_guard lock(mutex);
            return std::count(names.begin(), names.end(), name);
        }
    };

    std::shared_ptr<verdalune::State> state =
        std::make_shared<verdalune::State>(verdalune::system_clock());
    std::shared_ptr<Sent> sent = std::make_shared<Sent>();
    std::set<pid_t> processes_before = web_processes();  // before the application
    std::shared_ptr<shell::gtk::App> app;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    int loads = 0;  // loads the view started after the page's first
};

// Each way a user asks for a menu, then a primary press on another control:
// the engine shows nothing, the page stays the same document, and the
// control's action runs once.
TEST_F(EngineMenu, NoWayOfAskingShowsTheEnginesMenuAndTheNextPressReachesThePage) {
    struct Case {
        const char* what;
        const char* control;              // pressed with the secondary button, or
        std::vector<unsigned long> keys;  // this chord on the keyboard
        const char* control_sends;        // the page's own action for that press
    };
    const Case cases[] = {
        {"secondary button on the water tank", "tWater", {}, "ack_water"},
        {"Menu key", nullptr, {GDK_KEY_Menu}, nullptr},
        {"Shift+F10", nullptr, {GDK_KEY_Shift_L, GDK_KEY_F10}, nullptr},
        {"secondary button on the posture tank", "tPosture", {}, "ack_posture"},
    };
    const std::set<unsigned long> popups_before = shown_popups();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The keys go where the user's focus is: on the window, on the page.
        give_focus(window);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(window)); }));
        const long control_sent = c.control ? sent->count(c.control_sends) : 0;
        const long blinks = sent->count("ack_blink");
        const int menus = page_number("__menus");

        if (c.control) {
            press_on(c.control, 3);
        } else {
            key_chord(c.keys);
        }
        // The page has had the request (and the secondary press its
        // mousedown); the engine has decided on its menu before the page
        // answers anything after it.
        ASSERT_TRUE(pump_until([&] { return page_number("__menus") == menus + 1; }))
            << "the engine never asked for its menu";
        EXPECT_EQ(shown_popups(), popups_before) << "a menu opened over the page";

        EXPECT_TRUE(click_on("tEyes")) << "the next press did not reach the page";
        EXPECT_EQ(sent->count("ack_blink"), blinks + 1);
        if (c.control) {
            EXPECT_EQ(sent->count(c.control_sends), control_sent + 1);
        }
        EXPECT_EQ(shown_popups(), popups_before);
        EXPECT_EQ(page_number("__marker"), 1) << "the page was loaded anew";
    }
    EXPECT_EQ(loads, 0) << "the page was loaded anew or navigated";
    const verdalune::WellnessState now = *state->lock();
    EXPECT_EQ(now.daily_blinks, 4u);
    EXPECT_EQ(now.daily_water, 1u);
    EXPECT_EQ(now.daily_posture, 1u);
}

// Every window the program makes refuses the engine's menu: "main" from the
// configuration, the transparent mini pill and the eye-care window, which
// the core opens beside "main".
TEST_F(EngineMenu, EveryWindowOfTheProgramRefusesTheEnginesMenu) {
    struct Case {
        const char* label;
        std::function<void()> open;
    };
    const Case cases[] = {
        {"main", [] {}},
        {"mini", [&] { ASSERT_TRUE(verdalune::open_mini_window(app->handle()).ok()); }},
        {"eye",
         [&] {
             state->lock()->daily_sessions = 3;
             verdalune::maybe_open_eye_window(app->handle(), *state);
         }},
    };
    const std::set<unsigned long> popups_before = shown_popups();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        c.open();
        shell::gtk::WindowRecord* w = nullptr;
        ASSERT_TRUE(pump_until([&] {
            w = shell::gtk::find_window(*app, c.label);
            return w && gtk_widget_get_mapped(w->window) && !webkit_web_view_is_loading(w->view) &&
                   run_js(w->view, "return document.readyState === 'complete';") == "true";
        }));
        ASSERT_EQ(run_js(w->view,
                         "window.__asked = 0;"
                         "addEventListener('contextmenu', () => window.__asked++); return true;"),
                  "true");
        give_focus(w->window);
        ASSERT_TRUE(pump_until([&] { return gtk_window_is_active(GTK_WINDOW(w->window)); }));
        int x = 0;
        int y = 0;
        gdk_window_get_origin(gtk_widget_get_window(w->window), &x, &y);
        pointer_to(x + gtk_widget_get_allocated_width(w->window) / 2,
                   y + gtk_widget_get_allocated_height(w->window) / 2);
        pointer_button(3, true);
        pointer_button(3, false);
        ASSERT_TRUE(pump_until([&] { return run_js(w->view, "return window.__asked;") == "1"; }))
            << "the engine never asked for its menu";
        EXPECT_EQ(shown_popups(), popups_before) << "a menu opened over the page";
        // A menu that did open holds the pointer; the next case needs it.
        if (shown_popups() != popups_before) key_chord({GDK_KEY_Escape});
    }
}

}  // namespace
}  // namespace verdalune::testkit
