#!/usr/bin/env bash
# Pictures of the shipped program, taken while the end-to-end test drives it on its own Xvfb server, for a stone
# model and an impression numbered up and down: the crop window as it opens and with the contour dragged around
# the model, the result view after the run, and the user page after the finished run. Into ./screenshots.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"
bash "$root/scripts/build.sh" >/dev/null
export CASTREL_SCREENSHOT_DIR="${CASTREL_SCREENSHOT_DIR:-$root/screenshots}"
"$build/tests/app/castrel_e2e_tests" --gtest_filter='GeneratedScans/WholeModelRun.*' >/dev/null 2>&1
ls "$CASTREL_SCREENSHOT_DIR"
