#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (the "fuzz" preset) and runs each
# for a bounded time, starting from its seed corpus in fuzz/corpus/<target>.
# Any crash, leak, sanitizer report or failed property stops the run with a
# non-zero status; the input that caused it is kept in build/fuzz/artifacts.
#
#   fuzz/run.sh [seconds per target, default 20] [target ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
secs=${1:-20}
shift || true

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

# Every target has its seed corpus (fuzz/CMakeLists.txt refuses one without
# the other), so the corpus folders name the targets.
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for dir in fuzz/corpus/*/; do
    targets+=("$(basename "$dir")")
  done
fi
for t in "${targets[@]}"; do
  if [ ! -d "fuzz/corpus/$t" ] || [ ! -x "build/fuzz/fuzz/$t" ]; then
    echo "fuzz: $t is not a target with a seed corpus (fuzz/corpus/$t) and a build (build/fuzz/fuzz/$t)" >&2
    exit 1
  fi
done

artifacts=build/fuzz/artifacts
mkdir -p "$artifacts"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for t in "${targets[@]}"; do
  echo "== fuzz: $t for ${secs}s"
  # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
  work=build/fuzz/corpus/$t
  mkdir -p "$work"
  log=build/fuzz/$t.log
  if ! build/fuzz/fuzz/$t -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$artifacts/$t-" "$work" "fuzz/corpus/$t" >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "fuzz: $t failed; the input is in $artifacts (replay: build/fuzz/fuzz/$t <file>)" >&2
    exit 1
  fi
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)|^Done' "$log" || true
done
echo "fuzz: all targets ran clean"
