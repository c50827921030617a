#!/usr/bin/env bash
# The web page's tests in headless Chromium (page_test.mjs). ./setup.sh test
# builds the page and installs what drives it; a build without them skips
# the test and says what is missing.
set -euo pipefail
site=$1 korval=$2
here=$(cd "$(dirname "$0")" && pwd)
skip() {
  echo "skipped: $*"
  exit 77
}
[ -f "$site/korval.wasm" ] || skip "no web page in $site (./setup.sh test builds it)"
command -v node >/dev/null || skip "no node"
[ -d "$here/node_modules/puppeteer-core" ] || skip "puppeteer-core is not installed (npm ci in tests/web)"
[ -n "${KORVAL_CHROMIUM:-}" ] || command -v chromium >/dev/null || skip "no chromium (or KORVAL_CHROMIUM)"
exec node "$here/page_test.mjs" "$site" "$korval"
