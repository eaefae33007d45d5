#!/usr/bin/env bash
# The program's main job on the bundled sample scan: installs what is missing, builds (Release), writes the
# sample scan (a generated stone model, 256 x 256 x 200 slices) if it is not there yet, and starts Castrel.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"
sample="$root/data/sample-scan"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

if [ ! -f "$sample/phantom_geometry.txt" ]; then
  echo "castrel: writing the sample scan into $sample"
  "$build/tools/phantom/castrel-phantom" --object stone --size 256 256 200 --voxel 0.3 --seed 1 "$sample" 2>/dev/null
fi

if [ -z "${DISPLAY:-}" ]; then
  echo "castrel: no display is available (DISPLAY is not set), so the dialog cannot be shown." >&2
  echo "castrel: the build and the sample scan are ready: $build/app/castrel, $sample" >&2
  exit 1
fi
echo "castrel: choose the folder $sample on the user page, then press OK"
exec "$build/app/castrel"
