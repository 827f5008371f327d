// The plug-in commands behind the grants, and what a page may open outside
// its window.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "harness.h"
#include "shell/text.h"
#include "src/context/config_values.h"
#include "src/windows.h"
#include "xprobe.h"

namespace verdalune::testkit {
namespace {

// Builds an application with four plug-ins registered and a fixed set of grants. `shell_open` sets
// the shell plug-in's "open" setting. The main window is opened only when the application was
// built, so callers still assert on `app`.
std::unique_ptr<TestApp> app_with_plugins(bool shell_open = true) {
    TestAppOptions options;
    options.granted = {
        "plugin:shell|open",        "plugin:dialog|message",    "plugin:updater|check",
        "plugin:menu|new",          "plugin:process|restart",   "plugin:window|set_title",
        "plugin:window|title",      "plugin:window|is_visible", "plugin:app|identifier",
        "plugin:app|shell_version", "plugin:event|emit",        "plugin:event|listen"};
    options.plugins = {{"notification"}, {"shell"}, {"updater"}, {"dialog"}};
    options.plugin_settings = {
        {"shell", shell_open ? R"({"open":true})" : R"({"open":false})"},
        {"updater", R"({"endpoints":["https://example.org/latest.json"],"pubkey":"abc"})"}};
    auto t = make_app(options);
    if (t->app) t->open("main");
    return t;
}

// The cases run in order on one window: the title set by the first case is read back by the
// second. A non-string value is refused with the field named. The updater is registered here, yet
// its check answers that it is not available. Menu and process commands are unsupported. Unknown
// dialog buttons and kinds are refused with the accepted values listed.
TEST(Plugins, ServedCommandsDoTheirWorkAndTheRestSayTheyAreNotSupported) {
    auto t = app_with_plugins();
    ASSERT_TRUE(t->app);
    WebKitWebView* view = t->view("main");
    struct Case {
        const char* cmd;
        const char* args;
        const char* reply;
    };
    const Case cases[] = {
        {"plugin:window|set_title", R"({"value":"Pill — 12:00"})", R"({"ok":null})"},
        {"plugin:window|title", "{}", R"({"ok":"Pill — 12:00"})"},
        {"plugin:window|set_title", R"({"value":5})",
         R"({"err":"Command plugin:window|set_title: \"value\" must be a string"})"},
        {"plugin:window|is_visible", "{}", R"({"ok":true})"},
        {"plugin:window|is_visible", R"({"label":"gone"})",
         R"({"err":"Command plugin:window|is_visible: no window has the label \"gone\""})"},
        {"plugin:app|identifier", "{}", R"({"ok":"app.verdalune"})"},
        {"plugin:app|shell_version", "{}", R"({"ok":"0.1.0"})"},
        {"plugin:updater|check", "{}",
         R"({"err":"the updater is not available on this platform"})"},
        {"plugin:menu|new", "{}",
         R"({"err":"Command plugin:menu|new is not supported on this platform"})"},
        {"plugin:process|restart", "{}",
         R"({"err":"Command plugin:process|restart is not supported on this platform"})"},
        {"plugin:dialog|message", R"({"message":"x","buttons":"Maybe"})",
         R"({"err":"Command plugin:dialog|message: unknown dialog buttons \"Maybe\"; use Ok, OkCancel, YesNo or YesNoCancel"})"},
        // A name is quoted as a JSON string, whatever it holds.
        {"plugin:dialog|message", R"({"message":"x","kind":"in\"fo"})",
         R"({"err":"Command plugin:dialog|message: unknown dialog kind \"in\\\"fo\"; use info, warning or error"})"},
    };
    for (const Case& c : cases) EXPECT_EQ(invoke(view, c.cmd, c.args), c.reply) << c.cmd;
    // The title set through the bridge reached the GTK window itself.
    EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(t->record("main")->window)), "Pill — 12:00");
}

// The access check first, then the group: an unregistered plug-in, then what
// the group looks up for every command, then the command.
TEST(Plugins, CallsAreRefusedByTheFirstCheckThatFails) {
    // notification, shell and updater are granted but not registered, while dialog is registered
    // but lacks `ask`. For the event group, the "event" argument is checked (a string, then
    // non-empty) before the command name. For the window group, a given label is looked up before
    // the command. An empty plug-in name is not found at all.
    TestAppOptions options;
    options.granted = {"plugin:notification|notify", "plugin:shell|open",
                       "plugin:updater|check",       "plugin:dialog|ask",
                       "plugin:event|nonesuch",      "plugin:window|nonesuch",
                       "plugin:app|nonesuch",        "plugin:|nonesuch"};
    options.plugins = {{"dialog"}};
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    t->open("main");
    struct Case {
        const char* cmd;
        const char* args;
        const char* reply;
    };
    const Case cases[] = {
        {"plugin:window|hide", "{}", "Command plugin:window|hide not allowed by ACL"},
        {"plugin:notification|notify", R"({"options":{"title":"x"}})",
         "Command plugin:notification|notify: the notification plug-in is not registered"},
        {"plugin:shell|open", R"({"path":"https://example.org/"})",
         "Command plugin:shell|open: the shell plug-in is not registered"},
        {"plugin:updater|check", "{}",
         "Command plugin:updater|check: the updater plug-in is not registered"},
        {"plugin:dialog|ask", "{}", "Command plugin:dialog|ask is not supported on this platform"},
        {"plugin:event|nonesuch", "{}",
         R"(Command plugin:event|nonesuch: \"event\" must be a string)"},
        {"plugin:event|nonesuch", R"({"event":""})",
         "Command plugin:event|nonesuch: the event name is empty"},
        {"plugin:event|nonesuch", R"({"event":"tick"})",
         "Command plugin:event|nonesuch is not supported on this platform"},
        {"plugin:window|nonesuch", R"({"label":"gone"})",
         R"(Command plugin:window|nonesuch: no window has the label \"gone\")"},
        {"plugin:window|nonesuch", "{}",
         "Command plugin:window|nonesuch is not supported on this platform"},
        {"plugin:app|nonesuch", "{}",
         "Command plugin:app|nonesuch is not supported on this platform"},
        {"plugin:|nonesuch", "{}", "Command plugin:|nonesuch not found"},
    };
    // The table holds the raw error texts, already JSON-escaped, and invoke wraps them as
    // {"err":"…"}.
    for (const Case& c : cases) {
        EXPECT_EQ(invoke(t->view("main"), c.cmd, c.args),
                  std::string(R"({"err":")") + c.reply + "\"}")
            << c.cmd << " " << c.args;
    }
}

// main and mini use the program's own settings, where only minimizing is offered. plain keeps the
// defaults (both true), and locked turns both off.
TEST(Plugins, MaximizableAndMinimizableFollowTheWindowsSettings) {
    TestAppOptions options;
    options.granted = {"plugin:window|is_maximizable", "plugin:window|is_minimizable"};
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    struct Case {
        const char* label;
        std::function<void(shell::WindowSettings&)> settings;
        bool maximizable;
        bool minimizable;
    };
    const Case cases[] = {
        // The program's own windows: neither can be resized.
        {"main", [](shell::WindowSettings& s) { s = verdalune::main_window_config().settings; },
         false, true},
        {"mini", [](shell::WindowSettings& s) { s = verdalune::mini_window_settings(); }, false,
         true},
        {"plain", {}, true, true},
        {"locked",
         [](shell::WindowSettings& s) {
             s.maximizable = false;
             s.minimizable = false;
         },
         false, false},
        // GTK offers neither on a dialog.
        {"dialog", {}, false, false},
    };
    for (const Case& c : cases) t->open(c.label, "index.html", c.settings);
    // The dialog hint is set after the window is open; the expected false/false shows the answers
    // are read from the GTK window when the command runs.
    gtk_window_set_type_hint(GTK_WINDOW(t->record("dialog")->window), GDK_WINDOW_TYPE_HINT_DIALOG);
    WebKitWebView* view = t->view("main");
    const auto answer = [](bool b) {
        return std::string(b ? R"({"ok":true})" : R"({"ok":false})");
    };
    for (const Case& c : cases) {
        // The label is concatenated without escaping, which holds for these plain labels.
        const std::string args = std::string("{\"label\":\"") + c.label + "\"}";
        EXPECT_EQ(invoke(view, "plugin:window|is_maximizable", args), answer(c.maximizable))
            << c.label;
        EXPECT_EQ(invoke(view, "plugin:window|is_minimizable", args), answer(c.minimizable))
            << c.label;
    }
}

TEST(Plugins, ShellOpenHandsOnlyWebMailAndPhoneAddressesToTheDefaultHandler) {
    auto t = app_with_plugins();
    ASSERT_TRUE(t->app);
    WebKitWebView* view = t->view("main");
    const std::string refused =
        R"({"err":"Command plugin:shell|open: only http, https, mailto and tel addresses can be opened"})";
    struct Case {
        const char* path;
        bool opened;
    };
    const Case cases[] = {
        {"https://example.org/share?text=a%20b", true},
        {"http://example.org/", true},
        {"mailto:someone@example.org", true},
        {"tel:+441234567", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"verdalune://localhost/index.html", false},
        {"/usr/bin/xterm", false},
        {"http://", false},
        {"mailto:", false},
        {"smb://server/share", false},
    };
    for (const Case& c : cases) {
        // The size before each case lets the test require exactly one launch for an accepted
        // address and none for a refused one.
        const std::size_t before = t->launched.size();
        const std::string reply =
            invoke(view, "plugin:shell|open", "{\"path\":" + shell::json_quote(c.path) + "}");
        if (c.opened) {
            EXPECT_EQ(reply, R"({"ok":null})") << c.path;
            ASSERT_EQ(t->launched.size(), before + 1) << c.path;
            EXPECT_EQ(t->launched.back(), c.path);
        } else {
            EXPECT_EQ(reply, refused) << c.path;
            EXPECT_EQ(t->launched.size(), before) << c.path;
        }
    }
    EXPECT_EQ(
        invoke(view, "plugin:shell|open", R"({"path":"https://example.org/","with":"firefox"})"),
        R"({"err":"Command plugin:shell|open: opening with a named program is not supported"})");
    // A handler that fails is reported as a failure, not a success.
    t->launch_error = "no handler for this address";
    // launch_error answers every later launch, so this refusal comes from the handler, after the
    // scheme check passed.
    EXPECT_EQ(invoke(view, "plugin:shell|open", R"({"path":"tel:123"})"),
              R"({"err":"Command plugin:shell|open: no handler for this address"})");

    // With "open" disabled, the refusal comes before any launch.
    auto closed = app_with_plugins(false);
    ASSERT_TRUE(closed->app);
    EXPECT_EQ(
        invoke(closed->view("main"), "plugin:shell|open", R"({"path":"https://example.org/"})"),
        R"({"err":"Command plugin:shell|open: opening addresses is not enabled"})");
    EXPECT_TRUE(closed->launched.empty());
}

// Answers the last visible message dialog among the toplevels, or null. Only the list is freed;
// the windows in it are not released.
GtkDialog* open_dialog() {
    GtkDialog* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
        if (GTK_IS_MESSAGE_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) {
            found = GTK_DIALOG(l->data);
        }
    }
    g_list_free(all);
    return found;
}

TEST(Plugins, ADialogAnswersThePressedButtonsLabel) {
    auto t = app_with_plugins();
    ASSERT_TRUE(t->app);
    WebKitWebView* view = t->view("main");
    struct Case {
        const char* buttons;
        int response;
        const char* answer;
    };
    // A closed window (DELETE_EVENT) answers the negative button: No, Cancel, or Ok when Ok is the
    // only button.
    const Case cases[] = {
        {"YesNo", GTK_RESPONSE_YES, "Yes"},
        {"YesNo", GTK_RESPONSE_NO, "No"},
        {"YesNo", GTK_RESPONSE_DELETE_EVENT, "No"},
        {"OkCancel", GTK_RESPONSE_OK, "Ok"},
        {"OkCancel", GTK_RESPONSE_DELETE_EVENT, "Cancel"},
        {"Ok", GTK_RESPONSE_DELETE_EVENT, "Ok"},
    };
    for (const Case& c : cases) {
        // The promise is not awaited, so the script returns while the dialog is still waiting. The
        // answer lands in window.__answer, which is polled below.
        ASSERT_TRUE(run_js(view, R"(
            window.__answer = undefined;
            window.__VL_BRIDGE__.invoke('plugin:dialog|message',
                { message: 'Version 9 is available.\n\nInstall now?', title: 'Update Available',
                  kind: 'info', buttons: a.buttons })
              .then((v) => { window.__answer = { ok: v }; }, (e) => { window.__answer = { err: e }; });
            return true;)",
                           std::string("{\"buttons\":\"") + c.buttons + "\"}"));
        ASSERT_TRUE(pump_until([] { return open_dialog() != nullptr; })) << c.buttons;
        GtkDialog* dialog = open_dialog();
        EXPECT_STREQ(gtk_window_get_title(GTK_WINDOW(dialog)), "Update Available");
        // The dialog is transient for the window whose page asked for it.
        EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(dialog)),
                  GTK_WINDOW(t->record("main")->window));
        gtk_dialog_response(dialog, c.response);
        std::string answer;
        // Before the promise settles, the read answers "undefined" or nothing, so polling goes on
        // until there is a real answer.
        ASSERT_TRUE(pump_until([&] {
            answer = run_js(view, "return window.__answer;").value_or("");
            return answer != "undefined" && !answer.empty();
        }));
        EXPECT_EQ(answer, std::string("{\"ok\":\"") + c.answer + "\"}") << c.buttons;
        // The test waits for the dialog to go, so the next case's open_dialog cannot find this
        // one.
        EXPECT_TRUE(pump_until([] { return open_dialog() == nullptr; }));
    }
}

TEST(Plugins, APageLeavesItsWindowOnlyForTheDefaultHandlerAndNeverNavigatesAway) {
    auto t = app_with_plugins();
    ASSERT_TRUE(t->app);
    WebKitWebView* view = t->view("main");
    std::vector<std::string> committed;
    g_signal_connect(
        view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent e, gpointer data) {
            if (e == WEBKIT_LOAD_COMMITTED) {
                static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(v));
            }
        }),
        &committed);
    // New-window requests from a user's click: web and mail addresses go
    // out, the rest nowhere. (Without a click the engine blocks them.)
    ASSERT_TRUE(run_js(view, R"(
        const b = document.createElement('button');
        b.style = 'position: fixed; left: 0; top: 0; width: 100%; height: 100%;';
        b.onclick = () => {
            window.open('https://example.org/compose?text=ok', '_blank');
            window.open('file:///etc/passwd', '_blank');
            window.open('verdalune://localhost/mini.html', '_blank');
            const link = document.createElement('a');
            link.href = 'mailto:someone@example.org';
            link.target = '_blank';
            document.body.appendChild(link);
            link.click();
        };
        document.body.appendChild(b);
        return true;)"));
    // The button covers the whole page, so a real click 50 pixels inside the window's observed
    // position hits it. The engine then treats the window.open calls as user-initiated.
    GtkWidget* window = t->record("main")->window;
    ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(window); }));
    const XState at = observe(window);
    pointer_to(at.x + 50, at.y + 50);
    primary_button(true);
    primary_button(false);
    // Only the https and mailto addresses were launched, and the window count of 1 shows that the
    // request for the program's own page opened no window either.
    ASSERT_TRUE(pump_until([&] { return t->launched.size() == 2; }))
        << testing::PrintToString(t->launched);
    EXPECT_EQ(t->launched[0], "https://example.org/compose?text=ok");
    EXPECT_EQ(t->launched[1], "mailto:someone@example.org");
    EXPECT_EQ(t->app->windows.size(), 1u);

    // Navigation to another origin is refused; to our own pages it goes on.
    ASSERT_TRUE(run_js(view, "location.href = 'https://example.org/'; return true;"));
    // The second navigation is scheduled for a later task, so the one to example.org is requested
    // first. Only mini.html commits, and the launch count stays 2, so the refused address was not
    // handed out either.
    ASSERT_TRUE(
        run_js(view, "setTimeout(() => { location.href = '/mini.html'; }, 0); return true;"));
    ASSERT_TRUE(pump_until([&] { return !committed.empty(); }));
    EXPECT_EQ(committed, std::vector<std::string>{"verdalune://localhost/mini.html"});
    EXPECT_EQ(t->launched.size(), 2u);
}

}  // namespace
}  // namespace verdalune::testkit

namespace verdalune::testkit {
namespace {

TEST(Plugins, NotificationsWithoutAServiceFailAndAreNotReportedAsShown) {
    TestAppOptions options;
    options.granted = {"plugin:notification|notify", "plugin:notification|request_permission"};
    options.plugins = {{"notification"}};
    auto t = make_app(options);
    ASSERT_TRUE(t->app);
    t->open("main");
    // The private test bus has no notification service.
    const std::string shown = invoke(t->view("main"), "plugin:notification|notify",
                                     R"({"options":{"title":"Break","body":"Stand up"}})");
    // Only the prefix is checked; the text after it comes from the notifier.
    EXPECT_TRUE(shown.starts_with(R"({"err":"Command plugin:notification|notify: )")) << shown;
    EXPECT_EQ(invoke(t->view("main"), "plugin:notification|request_permission"),
              R"({"ok":"denied"})");
    EXPECT_EQ(
        invoke(t->view("main"), "plugin:notification|notify", R"({"options":{"body":"x"}})"),
        R"({"err":"Command plugin:notification|notify: \"options.title\" must be a string"})");
}

// The tray calls come from a worker thread and wait for the main loop, so the main thread must
// pump meanwhile. Two icons with the same id get indices 0 and 1, and a lookup by id finds index
// 0.
TEST(Tray, IconsKeepTheirOrderAndTheWaitingCallsWorkFromAnyThread) {
    auto t = make_app();
    ASSERT_TRUE(t->app);
    std::atomic<bool> done{false};
    std::vector<std::string> results;
    std::thread worker([&] {
        shell::Shell& s = t->shell();
        for (const char* tooltip : {"first", "second"}) {
            shell::TrayIconSettings settings;
            settings.id = "main";
            settings.tooltip = tooltip;
            auto icon = s.create_tray_icon(settings);
            results.push_back(icon ? std::to_string(icon.value().index) : icon.error_text());
        }
        auto first = s.tray_by_id("main");
        results.push_back(first ? std::to_string(first->index) : "none");
        results.push_back(s.tray_by_id("other") ? "found" : "none");
        auto titled = s.tray_set_title(*first, "19:59");
        results.push_back(titled ? "titled" : titled.error_text());
        done = true;
    });
    const bool finished = pump_until([&] { return done.load(); });
    worker.join();
    // finished is asserted only after join, so a failed wait never leaves a joinable thread to be
    // destroyed.
    ASSERT_TRUE(finished);
    EXPECT_EQ(results, (std::vector<std::string>{"0", "1", "0", "none", "titled"}));
    // No icon of index 7 exists, so setting its title fails.
    EXPECT_FALSE(t->shell().tray_set_title(shell::TrayIcon{"main", 7}, "00:00").ok());
}

}  // namespace
}  // namespace verdalune::testkit
