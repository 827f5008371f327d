// The backend tests need a display and a session bus:
//   xvfb-run -a dbus-run-session -- ./shell_tests
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Death tests re-run this program for the one test, so GTK there starts
    // afresh instead of inheriting a forked copy of a running display.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!g_getenv("GDK_BACKEND")) gdk_set_allowed_backends("x11");
    // No accessibility bus for a test run.
    g_setenv("NO_AT_BRIDGE", "1", TRUE);
    // The resume watch listens on "the system bus"; the tests play logind on
    // the private session bus.
    if (const char* session = g_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        g_setenv("DBUS_SYSTEM_BUS_ADDRESS", session, TRUE);
    }
    if (!gtk_init_check(&argc, &argv)) {
        std::fprintf(stderr,
                     "shell_tests need an X display and a session bus: run them as\n"
                     "  xvfb-run -a dbus-run-session -- ./shell_tests\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
