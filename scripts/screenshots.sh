#!/usr/bin/env bash
# Pictures of the dialog's pages and of the crop window, taken under Xvfb by the GUI tests, into ./screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" >/dev/null
export CASTREL_SCREENSHOT_DIR="${CASTREL_SCREENSHOT_DIR:-$root/screenshots}"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/app/castrel_app_tests" \
  --gtest_filter='DialogTest.PageFlow*:PipelineTest.KeyC*' >/dev/null 2>&1
ls "$CASTREL_SCREENSHOT_DIR"
