#include <gtest/gtest.h>

#include <string>

#include "shell/fatal.h"

namespace verdalune::testkit {
namespace {

// Every fatal end, of the core and of the shell, goes through this one
// function: the message as one line, exit code 101, no handlers run.
TEST(FatalDeathTest, WritesTheMessageAsOneLineAndExitsWith101) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit([] { std::fputs("an exit handler ran\n", stderr); });
            shell::fatal(std::string("the system clock is set before 1970"));
        },
        ::testing::ExitedWithCode(101), "^the system clock is set before 1970\n$");
}

}  // namespace
}  // namespace verdalune::testkit
