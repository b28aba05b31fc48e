#!/usr/bin/env bash
# The web page's tests, or a line saying why they are skipped (status 77).
# Usage: tests/web/run_web_test.sh build|test SOURCE_DIR BUILD_DIR POLYARC_BINARY PYTHON
#   build: compiles the page into BUILD_DIR/web; test: runs it in headless Chromium.
set -euo pipefail
step=$1 source=$2 build=$3 binary=$4 python=$5
missing=()
command -v em++ >/dev/null || missing+=(emscripten)
command -v chromium >/dev/null || missing+=(chromium)
command -v chromedriver >/dev/null || missing+=(chromium-driver)
"$python" -c "import selenium" 2>/dev/null || missing+=(python3-selenium)
if ((${#missing[@]})); then
  echo "web tests skipped: ${missing[*]} not installed (scripts/install-deps.sh --test installs them)"
  exit 77
fi
case $step in
  build) POLYARC_WEB_WORK="$build/web-objects" bash "$source/scripts/build-web.sh" "$build/web" ;;
  test)
    if [ ! -f "$build/web/polyarc.wasm" ]; then
      echo "web tests skipped: the page was not built ($build/web/polyarc.wasm is missing)"
      exit 77
    fi
    POLYARC_WEB_DIR="$build/web" POLYARC_BINARY="$binary" "$python" "$source/tests/web/test_page.py" -v ;;
  *) echo "usage: $0 build|test SOURCE_DIR BUILD_DIR POLYARC_BINARY PYTHON" >&2; exit 2 ;;
esac
