// A failed property in a fuzz target: print what broke and abort, so that
// libFuzzer records the input as a crash.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#define VL_FUZZ_CHECK(cond, what)                                                                \
    do {                                                                                         \
        if (!(cond)) {                                                                           \
            std::fprintf(stderr, "%s:%d: property failed: %s (%s)\n", __FILE__, __LINE__, #cond, \
                         what);                                                                  \
            std::abort();                                                                        \
        }                                                                                        \
    } while (0)

namespace verdalune::fuzz {

inline bool contains(std::string_view hay, std::string_view needle) {
    return hay.find(needle) != std::string_view::npos;
}

}  // namespace verdalune::fuzz
