#!/usr/bin/env bash
# Installs what is needed, builds the program and starts it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
"$root/scripts/install-deps.sh"
# The program alone: the "program" preset leaves out the tests and benchmarks,
# so neither GoogleTest nor Google Benchmark is needed.
cmake --preset program >/dev/null
cmake --build --preset program -j"$(nproc)"
exec build/main/src/verdalune
