// The page tests need GTK up before any web view exists.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!gtk_init_check(&argc, &argv)) {
        fprintf(stderr, "page tests need a display (run them under xvfb-run)\n");
        return 1;
    }
    return RUN_ALL_TESTS();
}
