#!/usr/bin/env bash
# Configures and builds Castrel into ./build (Release by default; BUILD_TYPE=Debug to change).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"
jobs="${CASTREL_JOBS:-$(nproc)}"
# The compiler cache sees paths relative to the checkout, so every clone of the project shares its entries.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" "$@" >/dev/null
cmake --build "$build" -j "$jobs"
