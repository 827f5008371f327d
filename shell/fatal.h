// The end of the program on an error it cannot go on from, for the core and
// the shell alike: the message as one line on the standard error stream and
// the exit code of a crashed start, 101.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace shell {

inline constexpr int kFatalExitCode = 101;

// Ends the process at once: other threads may be running, so no exit
// handlers or static destructors run behind their backs.
[[noreturn]] inline void fatal(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
    std::_Exit(kFatalExitCode);
}

}  // namespace shell
