#!/usr/bin/env bash
# Installs what is needed, checks the layout of the C and C++ sources, builds
# everything and runs every test: the program's build (unit, shell, page and
# end-to-end tests under Xvfb and a private D-Bus session), the core and
# context under ASan+UBSan, the shell's tests under ASan with leak detection,
# and the concurrency test under TSan, a short run of every fuzz target.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
jobs=$(nproc)

# First, as it takes a second: any source that clang-format-14 would lay out
# differently fails the run, with the files listed.
echo "== format: C and C++ sources (clang-format-14, .clang-format)"
"$root/tools/format/check.sh"

# The configurations are the presets in CMakePresets.json (build/main, build/asan,
# build/asan-shell, build/tsan).
echo "== build: program and tests"
cmake --preset default >/dev/null
cmake --build --preset default -j"$jobs"

echo "== build: core and context under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake --preset asan >/dev/null
cmake --build --preset asan -j"$jobs"

echo "== build: the shell's tests under AddressSanitizer"
cmake --preset asan-shell >/dev/null
cmake --build --preset asan-shell -j"$jobs"

echo "== build: concurrency test under ThreadSanitizer"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j"$jobs"

echo "== tests: sanitizers"
ctest --preset asan -j"$jobs"
(cd build/tsan && TSAN_OPTIONS=halt_on_error=1 ./tests/unit_core_tests --gtest_filter='*Concurrency*')

# The shell, tray and notification tests with the sanitizer in the test
# process (the engine's own processes are separate programs and run as they
# are). The preset's environment turns leak detection on, with stacks unwound
# through the libraries (ASAN_OPTIONS=detect_leaks=1:...), and drops only the
# libraries' own leaks (LSAN_OPTIONS=suppressions=tests/shell/lsan.supp); any
# other leak fails the run.
echo "== tests: the shell's tests under AddressSanitizer, leaks included"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- ctest --preset asan-shell -j"$jobs"

# ---------------------------------------------------------------- fuzzing
# The libFuzzer targets (clang, ASan + UBSan, the "fuzz" CMake preset), each
# run for 20 seconds from its seed corpus; any crash, leak or sanitizer
# report fails the script. Longer runs: see "Fuzzing" in README.md.
echo "== fuzz: every target for 20 s"
"$root/fuzz/run.sh" 20

echo "== tests: everything, under Xvfb and a private session bus"
xvfb-run -a -s "-screen 0 1280x1024x24" dbus-run-session -- ctest --preset default -j"$jobs"
