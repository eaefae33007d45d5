#!/usr/bin/env bash
# The program's main job on the bundled sample scan: installs what is missing, builds (Release), writes the
# sample scan (a generated stone model, 256 x 256 x 200 slices) if it is not there yet, and starts Castrel. On a
# machine with no display it runs the batch program on the sample scan instead and prints the run's report.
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
  # No screen: the same run without the dialog, on the whole model, with the run's report.
  echo "castrel: no display is available (DISPLAY is not set); running castrel-batch on the sample scan instead"
  exec "$build/app/castrel-batch" --kind stone --method 8 --position -20 -20 0 --last 199 \
    --report "$sample/report.json" "$sample"
fi
echo "castrel: choose the folder $sample on the user page, then press OK"
exec "$build/app/castrel"
