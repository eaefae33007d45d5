#!/usr/bin/env bash
# Whole-run benchmark: writes a generated stone scan, runs the batch program on the whole model with the defaults
# and prints the time of every step, the peak resident memory when each step ended, and the bytes per voxel.
#   bench/run/whole-run.sh [COLUMNS ROWS SLICES [VOXEL_MM]]      (default 512 512 400 0.15)
# Environment: CASTREL_BUILD (default build/ of this checkout), CASTREL_BENCH_DIR (where the scan is written,
# default /tmp/castrel-bench; a billion-voxel scan needs 2 GB there), CASTREL_BENCH_KEEP=1 keeps the scan,
# CASTREL_BENCH_MODE=ct writes a simulated CT scan (castrel-phantom --mode ct: measured and reconstructed, with
# noise, rings and beam hardening) instead of painted grey values; CASTREL_BENCH_SCAN=FOLDER runs on a scan
# written before (by a run with CASTREL_BENCH_KEEP=1) instead of writing one.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CASTREL_BUILD:-$root/build}"
columns="${1:-512}" rows="${2:-512}" slices="${3:-400}" voxel="${4:-0.15}"
mode="${CASTREL_BENCH_MODE:-paint}"
case "$mode" in paint|ct) ;; *) echo "whole-run: CASTREL_BENCH_MODE must be paint or ct" >&2; exit 2 ;; esac
work="${CASTREL_BENCH_DIR:-/tmp/castrel-bench}/scan-${columns}x${rows}x${slices}-${mode}"
for program in "$build/tools/phantom/castrel-phantom" "$build/app/castrel-batch"; do
  [ -x "$program" ] || { echo "whole-run: $program is missing; build first (bash scripts/build.sh)" >&2; exit 2; }
done

if [ -n "${CASTREL_BENCH_SCAN:-}" ]; then
  # A scan kept from an earlier run: its outputs and report are replaced, the slices kept.
  work="$CASTREL_BENCH_SCAN"
  mode="kept scan"
  [ -f "$work/0000.dcm" ] || { echo "whole-run: $work holds no scan" >&2; exit 2; }
  rm -rf "$work/Sequence" "$work/report.json" "$work/run.log"
else
  rm -rf "$work"
  mkdir -p "$work"
  [ "${CASTREL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
  echo "writing a ${columns}x${rows}x${slices} ${mode} scan at ${voxel} mm into $work" >&2
  "$build/tools/phantom/castrel-phantom" --mode "$mode" --size "$columns" "$rows" "$slices" --voxel "$voxel" \
    "$work" >/dev/null
fi

start=$(date +%s.%N)
status=0
"$build/app/castrel-batch" --kind stone --report "$work/report.json" "$work" >"$work/run.log" 2>&1 || status=$?
end=$(date +%s.%N)
if [ "$status" != 0 ]; then
  tail -20 "$work/run.log" >&2
  echo "whole-run: the batch program ended with status $status" >&2
  exit 1
fi

python3 - "$work/report.json" "$columns" "$rows" "$slices" "$start" "$end" "$mode" <<'PY'
import json, sys
report = json.load(open(sys.argv[1]))
voxels = int(sys.argv[2]) * int(sys.argv[3]) * int(sys.argv[4])
wall = float(sys.argv[6]) - float(sys.argv[5])
print(f"scan {sys.argv[2]}x{sys.argv[3]}x{sys.argv[4]} ({voxels / 1e6:.1f} M voxels, {sys.argv[7]}), whole model, defaults")
print(f"{'step':<16} {'seconds':>9} {'peak MiB':>10} {'bytes/voxel':>12}")
total = 0.0
for step in report["steps"]:
    total += step["seconds"]
    peak = step.get("peak_memory_mib", 0.0)
    print(f"{step['step']:<16} {step['seconds']:>9.2f} {peak:>10.1f} {peak * 1048576 / voxels:>12.2f}")
print(f"{'steps together':<16} {total:>9.2f}")
others = sum(step["seconds"] for step in report["steps"] if step["step"] != "Denoising")
print(f"{'without denoising':<16} {others:>9.2f}")
print(f"{'whole command':<16} {wall:>9.2f} {report['peak_memory_mib']:>10.1f} "
      f"{report['peak_memory_mib'] * 1048576 / voxels:>12.2f}")
for out in report["outputs"]:
    name = out["path"].rsplit("/", 1)[-1]
    print(f"  {name}: {out['triangles']} triangles, closed={out['closed']}, "
          f"oriented={out['consistently_oriented']}, volume {out['volume_mm3']:.1f} mm3")
PY
