// Windows as the X server sees them, close requests with and without the
// hook's veto, the waiting operations from other threads, and one web
// process for all windows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <thread>

#include "harness.h"
#include "src/context/config_values.h"
#include "src/windows.h"
#include "tests/support/processes.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

GdkRectangle workarea() {
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor) monitor = gdk_display_get_monitor(display, 0);
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return area;
}

// The program's own settings of its three windows, and a plain window placed
// at a position, as the X server sees them.
TEST(Windows, SettingsHoldOnTheXServer) {
    struct Case {
        shell::WindowSettings settings;
        bool centred;
        int x, y, width, height, depth;
        std::set<std::string> states;
        bool undecorated, fixed_size;
    };
    shell::WindowSettings plain;
    plain.label = "plain";
    plain.url = "index.html";
    plain.width = 320;
    plain.height = 240;
    plain.x = 100;
    plain.y = 50;
    const Case cases[] = {
        {mini_window_settings(),
         false,
         20,
         20,
         200,
         80,
         32,
         {"_NET_WM_STATE_ABOVE", "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER",
          "_NET_WM_STATE_STICKY"},
         true,
         true},
        {main_window_config().settings,
         true,
         0,
         0,
         420,
         600,
         24,
         {"_NET_WM_STATE_ABOVE"},
         false,
         true},
        {eye_window_settings(), true, 0, 0, 480, 460, 24, {"_NET_WM_STATE_ABOVE"}, false, true},
        {plain, false, 100, 50, 320, 240, 24, {}, false, false},
    };
    auto t = make_app();
    ASSERT_TRUE(t->app);
    const GdkRectangle area = workarea();
    for (const Case& c : cases) {
        const std::string& label = c.settings.label;
        t->open(label, c.settings.url, [&](shell::WindowSettings& s) { s = c.settings; });
        GtkWidget* window = t->record(label)->window;
        ASSERT_TRUE(pump_until([&] {
            const XState s = observe(window);
            return gtk_widget_get_mapped(window) && s.width == c.width && s.height == c.height;
        })) << label;
        const XState s = observe(window);
        const int x = c.centred ? area.x + (area.width - c.width) / 2 : c.x;
        const int y = c.centred ? area.y + (area.height - c.height) / 2 : c.y;
        EXPECT_EQ(s.x, x) << label;
        EXPECT_EQ(s.y, y) << label;
        EXPECT_EQ(s.depth, c.depth) << label;
        EXPECT_EQ(s.net_wm_state, c.states) << label;
        EXPECT_EQ(s.undecorated, c.undecorated) << label;
        EXPECT_EQ(s.fixed_size, c.fixed_size) << label;
    }
    // A window created hidden stays unmapped and says so.
    auto hidden =
        t->open("hidden", "index.html", [](shell::WindowSettings& s) { s.visible = false; });
    EXPECT_FALSE(gtk_widget_get_mapped(t->record("hidden")->window));
    EXPECT_FALSE(t->shell().window_is_visible(hidden));
}

// Two numbers a window command answers, e.g. {"width":…,"height":…}.
struct Numbers {
    int a = -1;
    int b = -1;
};

Numbers numbers_of(const std::string& reply, const char* first, const char* second) {
    Numbers n;
    const std::string format = std::string("{\"ok\":{\"") + first + "\":%d,\"" + second + "\":%d}}";
    if (std::sscanf(reply.c_str(), format.c_str(), &n.a, &n.b) != 2) return Numbers{};
    return n;
}

// The scale this run was started with: GDK reads GDK_SCALE once, when it
// opens the display, so each scale is a run of its own (see CMakeLists.txt).
int requested_scale() {
    const char* scale = g_getenv("GDK_SCALE");
    return scale ? std::atoi(scale) : 1;
}

// Sizes and positions all answer in physical pixels: the configured logical
// size times the scale factor, as the X server sees the window, and the outer
// area (with any frame) holds the inner one.
TEST(WindowUnits, SizesAndPositionsAnswerInPhysicalPixels) {
    TestAppOptions options;
    options.granted = {"plugin:window|scale_factor", "plugin:window|inner_size",
                       "plugin:window|outer_size", "plugin:window|inner_position",
                       "plugin:window|outer_position"};
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    const int scale = requested_scale();
    for (const shell::WindowSettings& settings :
         {main_window_config().settings, mini_window_settings()}) {
        const std::string& label = settings.label;
        SCOPED_TRACE(label);
        t->open(label, settings.url, [&](shell::WindowSettings& s) { s = settings; });
        GtkWidget* window = t->record(label)->window;
        const int width = static_cast<int>(settings.width) * scale;
        const int height = static_cast<int>(settings.height) * scale;
        ASSERT_TRUE(pump_until([&] {
            const XState s = observe(window);
            return gtk_widget_get_mapped(window) && s.width == width && s.height == height;
        }));
        WebKitWebView* view = t->view(label);
        ASSERT_EQ(invoke(view, "plugin:window|scale_factor"),
                  "{\"ok\":" + std::to_string(scale) + "}")
            << "the run is not at the scale GDK_SCALE asks for";

        const Numbers inner_size =
            numbers_of(invoke(view, "plugin:window|inner_size"), "width", "height");
        const Numbers outer_size =
            numbers_of(invoke(view, "plugin:window|outer_size"), "width", "height");
        const Numbers inner_at = numbers_of(invoke(view, "plugin:window|inner_position"), "x", "y");
        const Numbers outer_at = numbers_of(invoke(view, "plugin:window|outer_position"), "x", "y");
        EXPECT_EQ(inner_size.a, width);
        EXPECT_EQ(inner_size.b, height);
        const XState x = observe(window);
        EXPECT_EQ(inner_at.a, x.x);
        EXPECT_EQ(inner_at.b, x.y);
        if (settings.x && settings.y) {
            EXPECT_EQ(inner_at.a, static_cast<int>(*settings.x) * scale);
            EXPECT_EQ(inner_at.b, static_cast<int>(*settings.y) * scale);
        }
        EXPECT_GE(outer_size.a, inner_size.a);
        EXPECT_GE(outer_size.b, inner_size.b);
        EXPECT_LE(outer_at.a, inner_at.a);
        EXPECT_LE(outer_at.b, inner_at.b);
        EXPECT_GE(outer_at.a + outer_size.a, inner_at.a + inner_size.a);
        EXPECT_GE(outer_at.b + outer_size.b, inner_at.b + inner_size.b);
    }
}

TEST(Windows, CreationRefusesBadLabelsDuplicatesAndForeignPages) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    t->open("main");
    struct Case {
        const char* label;
        const char* url;
        const char* error;
    };
    const Case cases[] = {
        {"main", "index.html", "a window with the label \"main\" already exists"},
        {"", "index.html", "a window needs a label"},
        {"two words", "index.html",
         "invalid window label \"two words\": only letters, digits and - / : _ are allowed"},
        {"web", "https://example.org/",
         "window \"web\": only the application's own pages can be shown, not "
         "\"https://example.org/\""},
        {"data", "data:text/html,<p>x</p>",
         "window \"data\": only the application's own pages can be shown, not "
         "\"data:text/html,<p>x</p>\""},
        // Our scheme, another host that begins with ours.
        {"alike", "verdalune://localhostX/index.html",
         "window \"alike\": only the application's own pages can be shown, not "
         "\"verdalune://localhostX/index.html\""},
    };
    for (const Case& c : cases) {
        shell::WindowSettings s;
        s.label = c.label;
        s.url = c.url;
        auto r = t->shell().create_window(s);
        ASSERT_FALSE(r.ok()) << c.label;
        EXPECT_EQ(r.error_text(), c.error);
    }
    EXPECT_EQ(t->app->windows.size(), 1u);
}

struct HookLog {
    std::vector<std::pair<std::string, shell::WindowEventKind>> events;
    bool saw(const std::string& label, shell::WindowEventKind kind) const {
        for (const auto& [l, k] : events) {
            if (l == label && k == kind) return true;
        }
        return false;
    }
};

TEST(Windows, APreventedCloseKeepsTheWindowOthersDestroyItAndFreeTheView) {
    auto log = std::make_shared<HookLog>();
    TestAppOptions options;
    options.granted = {"plugin:window|close"};
    // The program's hook: "main" is hidden instead of closed.
    options.window_event_hook = [log](shell::ShellHandle app, const shell::Window& w,
                                      shell::WindowEvent& e) {
        log->events.emplace_back(w.label, e.kind);
        if (e.kind == shell::WindowEventKind::close_requested && w.label == "main") {
            app->prevent_close(e);
            app->window_hide(w);
        }
    };
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    const auto main = t->open("main");
    t->open("mini", "mini.html");
    t->open("eye");
    // Freed: finalised, not only disposed, so nothing holds them any more.
    const std::shared_ptr<bool> views_freed[3] = {watch_finalised(t->view("main")),
                                                  watch_finalised(t->view("mini")),
                                                  watch_finalised(t->view("eye"))};
    for (const char* label : {"main", "mini"}) {
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(t->record(label)->window); }));
        send_close_button(t->record(label)->window);
    }
    ASSERT_TRUE(pump_until([&] { return !t->shell().get_window("mini"); }));
    ASSERT_TRUE(pump_until([&] { return !t->shell().window_is_visible(main); }));
    EXPECT_TRUE(t->shell().get_window("main").has_value());
    EXPECT_TRUE(log->saw("main", shell::WindowEventKind::close_requested));
    EXPECT_FALSE(log->saw("main", shell::WindowEventKind::destroyed));
    EXPECT_TRUE(log->saw("mini", shell::WindowEventKind::destroyed));
    EXPECT_TRUE(pump_until([&] { return *views_freed[1]; }))
        << "the closed window's web view lives on";
    EXPECT_FALSE(*views_freed[0]);

    // The main page survived and still answers; shown again it is visible.
    EXPECT_EQ(invoke(t->view("main"), "get_state"),
              R"({"ok":{"phase":"work","secs_remaining":1200}})");
    t->shell().window_show(main);
    EXPECT_TRUE(t->shell().window_is_visible(main));

    // Closing through the shell and from the page itself go the same way.
    t->shell().window_close(main);
    // Not awaited: the window may be gone before the page could report.
    EXPECT_EQ(
        run_js(t->view("eye"), "window.__VL_BRIDGE__.invoke('plugin:window|close'); return true;"),
        "true");
    ASSERT_TRUE(pump_until([&] { return !t->shell().get_window("eye"); }));
    EXPECT_TRUE(pump_until([&] { return *views_freed[2]; }));
    EXPECT_TRUE(t->shell().get_window("main").has_value());
    EXPECT_FALSE(t->shell().window_is_visible(main));
}

TEST(Windows, WaitingOperationsFromAnotherThreadAreAnsweredByTheLoop) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    const auto main = t->open("main");
    std::atomic<bool> done{false};
    std::optional<bool> visible_before;
    std::optional<bool> visible_after;
    std::optional<std::string> created;
    std::thread worker([&] {
        shell::Shell& s = t->shell();
        visible_before = s.window_is_visible(main);
        s.window_hide(main);
        visible_after = s.window_is_visible(main);
        shell::WindowSettings settings;
        settings.label = "mini";
        settings.url = "mini.html";
        auto w = s.create_window(settings);
        created = w ? w.value().label : w.error_text();
        done = true;
    });
    const bool finished = pump_until([&] { return done.load(); });
    worker.join();
    ASSERT_TRUE(finished);
    EXPECT_EQ(visible_before, true);
    EXPECT_EQ(visible_after, false);
    EXPECT_EQ(created, "mini");
    EXPECT_TRUE(t->shell().get_window("mini").has_value());
    // A posted operation runs on the main thread even when the loop is idle
    // at that moment: nothing of it may happen on the calling thread.
    GtkWidget* window = t->record("main")->window;
    ASSERT_FALSE(gtk_widget_get_visible(window));
    std::thread poster([&] { t->shell().window_show(main); });
    poster.join();
    EXPECT_FALSE(gtk_widget_get_visible(window)) << "shown on the posting thread";
    EXPECT_TRUE(pump_until([&] { return gtk_widget_get_visible(window) == TRUE; }));
    // A window that is gone counts as not visible, from any thread.
    shell::Window gone{"main", 9999};
    EXPECT_FALSE(t->shell().window_is_visible(gone));
}

TEST(Windows, AllWindowsShareOneWebProcess) {
    const std::set<pid_t> before = web_processes();
    auto t = make_app();
    ASSERT_TRUE(t->app);
    t->open("main");
    t->open("mini", "mini.html");
    t->open("eye");
    EXPECT_EQ(web_processes_since(before).size(), 1u);
    // Later windows still join a living one when the first is gone.
    t->shell().window_close(t->shell().get_window("main").value());
    ASSERT_TRUE(pump_until([&] { return !t->shell().get_window("main"); }));
    t->open("main");
    EXPECT_EQ(web_processes_since(before).size(), 1u);
}

}  // namespace
}  // namespace verdalune::testkit
