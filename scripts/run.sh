#!/usr/bin/env bash
# The program's main job on the bundled sample scan: installs what is missing, builds (Release), writes the
# sample scan (a simulated CT scan of a generated stone model, 248 x 248 x 88 slices at 0.25 mm) if it is not there
# yet, and starts Castrel. On a machine with no display it runs the batch program on the sample scan instead and
# prints the run's report.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_BUILD_DIR:-$root/build}"
sample="$root/data/sample-scan"

bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

if ! grep -qx 'mode ct' "$sample/phantom_geometry.txt" 2>/dev/null ||
  ! grep -qx 'voxel 0.25' "$sample/phantom_geometry.txt"; then
  # Missing, or an older sample (painted grey values, another grid): (re)write it.
  rm -rf "$sample"
  echo "castrel: writing the sample scan into $sample"
  "$build/tools/phantom/castrel-phantom" --mode ct --object stone --size 248 248 88 --voxel 0.25 --seed 1 "$sample" \
    2>/dev/null
fi

if [ -z "${DISPLAY:-}" ]; then
  # No screen: the same run without the dialog (the stone page's defaults), on the whole model, with the run's report.
  echo "castrel: no display is available (DISPLAY is not set); running castrel-batch on the sample scan instead"
  exec "$build/app/castrel-batch" --kind stone --position -20 -20 0 --last 87 \
    --report "$sample/report.json" "$sample"
fi
echo "castrel: choose the folder $sample on the user page, then press OK"
exec "$build/app/castrel"
