#!/usr/bin/env bash
# Lints the pages' scripts. Installs the pinned ESLint on first use; exits 77
# (skipped) where Node.js or npm is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
command -v node >/dev/null && command -v npm >/dev/null || { echo "node/npm not found: lint skipped"; exit 77; }
if [ ! -x "$here/node_modules/.bin/eslint" ]; then
  (cd "$here" && npm ci --no-audit --no-fund --loglevel=error)
fi
cd "$root"
exec "$here/node_modules/.bin/eslint" --config "$here/eslint.config.js" --max-warnings 0 web/*.js
