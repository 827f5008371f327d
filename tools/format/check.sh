#!/usr/bin/env bash
# Checks that our C and C++ sources are laid out as .clang-format says, with
# Debian 12's clang-format-14 (packages.txt): another version lays out some
# lines differently, so every machine runs this one. Lists the files that
# differ and exits 1. `tools/format/check.sh --fix` formats them in place.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
cd "$root"
tool=clang-format-14
command -v "$tool" >/dev/null || { echo "$tool not found: install it (packages.txt)" >&2; exit 2; }
mapfile -d '' files < <(find src shell tests fuzz bench tools -name node_modules -prune -o \
  -type f \( -name '*.c' -o -name '*.cc' -o -name '*.cpp' -o -name '*.h' -o -name '*.hpp' \) \
  -print0 | sort -z)
if [ "${1:-}" = --fix ]; then
  exec "$tool" -i "${files[@]}"
fi
if out=$("$tool" --dry-run --Werror "${files[@]}" 2>&1); then
  echo "format: ${#files[@]} files as .clang-format says"
  exit 0
fi
differ=$(grep -oE '^[^:]+:[0-9]+:[0-9]+: error' <<<"$out" | cut -d: -f1 | sort -u || true)
if [ -z "$differ" ]; then
  echo "$out" >&2
  exit 1
fi
echo "format: these files differ from .clang-format ($tool); tools/format/check.sh --fix formats them:" >&2
sed 's/^/  /' <<<"$differ" >&2
exit 1
