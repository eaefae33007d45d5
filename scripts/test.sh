#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest under an Xvfb server of its own.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

cd "$build"
# The GUI and crop-window tests need an X server; never use the caller's display.
exec xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure --timeout 600 -j "${CASTREL_TEST_JOBS:-2}" "$@"
