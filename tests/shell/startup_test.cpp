// What run_app does once the loop is ready, and how it fails.
#include <gtest/gtest.h>

#include "harness.h"
#include "shell/gtk/backend.h"

namespace verdalune::testkit {
namespace {

// Builds a context whose windows load the standard pages with the page scripts, with the same
// product name and assets for every test here.
shell::AppContext context_with_windows(std::vector<shell::WindowConfig> windows) {
    shell::AppContext context;
    context.config.product_name = "Verdalune";
    context.config.windows = std::move(windows);
    context.assets = make_store(standard_pages());
    context.global_page_scripts = page_scripts();
    return context;
}

shell::WindowConfig window_config(const std::string& label, bool create) {
    shell::WindowConfig c;
    c.settings.label = label;
    c.settings.url = "index.html";
    // A window with `create` false is only configured: the first test checks that run_app has not
    // made it by the time the setup hook runs.
    c.create = create;
    return c;
}

TEST(Startup, ConfiguredWindowsComeFirstThenTheSetupHookOnce) {
    struct Seen {
        int setups = 0;
        bool main_existed = false;
        // Starts true, so a false afterwards proves the hook looked and found no "later" window.
        bool later_existed = true;
    };
    // Shared because the hook is copied into the builder and moved into the app, while the test
    // reads the results after start_app.
    auto seen = std::make_shared<Seen>();
    shell::AppBuilder builder;
    builder.setup_hook = [seen](shell::ShellHandle app) {
        ++seen->setups;
        seen->main_existed = app->get_window("main").has_value();
        seen->later_existed = app->get_window("later").has_value();
        return shell::ok_status();
    };
    const std::set<pid_t> before = web_processes();
    auto built = shell::gtk::build_app(
        std::move(builder),
        context_with_windows({window_config("main", true), window_config("later", false)}));
    ASSERT_TRUE(built.ok());
    auto app = built.value();
    EXPECT_TRUE(shell::gtk::start_app(*app).ok());
    EXPECT_EQ(seen->setups, 1);
    EXPECT_TRUE(seen->main_existed);
    EXPECT_FALSE(seen->later_existed);
    close_and_wait(app, before);
}

TEST(Startup, BuildFailuresAreReturnedBeforeAnyWindowExists) {
    struct Case {
        const char* what;
        std::function<void(shell::AppBuilder&, shell::AppContext&)> adjust;
        const char* error;
    };
    // Eight bytes against the 22 × 22 × 4 = 1936 a 22 × 22 picture needs, so the tray picture is
    // rejected when the app is built.
    static const std::uint8_t kTooFew[8] = {};
    const Case cases[] = {
        {"unknown plug-in",
         [](shell::AppBuilder& b, shell::AppContext&) {
             b.plugins = {{"dialog"}, {"process"}};
         },
         "unknown plug-in \"process\""},
        {"a plug-in twice",
         [](shell::AppBuilder& b, shell::AppContext&) {
             b.plugins = {{"shell"}, {"shell"}};
         },
         "the plug-in \"shell\" is registered twice"},
        {"unreadable settings",
         [](shell::AppBuilder& b, shell::AppContext& c) {
             b.plugins = {{"updater"}};
             c.config.plugins["updater"] = "{endpoints:";
         },
         "the settings of the updater plug-in are not valid JSON"},
        {"open as a pattern",
         [](shell::AppBuilder& b, shell::AppContext& c) {
             b.plugins = {{"shell"}};
             c.config.plugins["shell"] = R"({"open":"^https://"})";
         },
         "the shell plug-in's \"open\" setting must be true or false"},
        {"tray picture smaller than its size",
         [](shell::AppBuilder&, shell::AppContext& c) {
             c.config.tray_icon = shell::TrayIconConfig{};
             c.tray_icon_image = shell::Image{kTooFew, 22, 22};
         },
         nullptr},
    };
    // The toplevel count before any run, which a failed build must leave unchanged. The list does
    // not reference its windows, so only the list itself is freed.
    GList* before = gtk_window_list_toplevels();
    const guint toplevels_before = g_list_length(before);
    g_list_free(before);
    for (const Case& c : cases) {
        shell::AppBuilder builder;
        shell::AppContext context = context_with_windows({window_config("main", true)});
        c.adjust(builder, context);
        // A failed build makes run_app return its status instead of running the loop, which is
        // what lets the loop go on to the next case.
        auto status = shell::gtk::backend().run_app(std::move(builder), std::move(context));
        ASSERT_FALSE(status.ok()) << c.what;
        if (c.error) {
            EXPECT_EQ(status.error_text(), c.error) << c.what;
        } else {
            EXPECT_TRUE(status.error_text().starts_with("the configured tray icon: "))
                << status.error_text();
        }
    }
    GList* toplevels = gtk_window_list_toplevels();
    EXPECT_EQ(g_list_length(toplevels), toplevels_before);
    g_list_free(toplevels);
}

// Body of a death test. run_app must end the process itself, so a return prints the status and
// exits with 2, a code no expectation here accepts.
void run(shell::AppBuilder builder, std::vector<shell::WindowConfig> windows) {
    auto status =
        shell::gtk::backend().run_app(std::move(builder), context_with_windows(std::move(windows)));
    std::fprintf(stderr, "run_app returned: %s\n",
                 status.ok() ? "ok" : status.error_text().c_str());
    std::exit(2);
}

TEST(StartupDeathTest, ASetupFailureEndsTheProcessWith101) {
    shell::AppBuilder failing;
    failing.setup_hook = [](shell::ShellHandle) { return shell::Status::error("boom"); };
    // EXPECT_EXIT wants exit code 101 and matches the setup error on stderr as a regular
    // expression.
    EXPECT_EXIT(run(failing, {window_config("main", true)}), testing::ExitedWithCode(101),
                "Failed to setup app: boom");

    // The same label twice: the second configured window cannot be made.
    EXPECT_EXIT(
        run(shell::AppBuilder{}, {window_config("main", true), window_config("main", true)}),
        testing::ExitedWithCode(101),
        "Failed to setup app: a window with the label \"main\" already exists");
}

TEST(StartupDeathTest, TheSetupHookRunsInTheLoopAndExitProcessEndsAtOnce) {
    shell::AppBuilder builder;
    builder.setup_hook = [](shell::ShellHandle app) {
        // Exits with 7 only if "main" already existed when the hook ran. exit_process must also
        // end the process on the spot: returning to run() would give 2 instead.
        app->exit_process(app->get_window("main") ? 7 : 3);
        return shell::ok_status();
    };
    EXPECT_EXIT(run(builder, {window_config("main", true)}), testing::ExitedWithCode(7), "");
}

}  // namespace
}  // namespace verdalune::testkit
