#!/usr/bin/env bash
# Accuracy benchmark: how closely each STL file of a run matches the true object, on realistic scans.
#
#   bench/accuracy/accuracy.sh
#
# Writes simulated CT scans (castrel-phantom --mode ct: a stone model and an impression of the dental shape, at
# two voxel sizes), runs castrel-batch on each with --surface binary and with --surface subvoxel (--position 0 0 0,
# the rest the defaults), and prints for every file (prepared, remeshed, denoised) the distances of its surface to
# the exact object in voxels (area-weighted signed mean, outside positive; mean; 95th percentile; largest), its
# volume error against the exact volume, the signed mean over the cusps (the top 3 mm of the teeth) in voxels,
# the mean angle between its facets' normals and the exact surface's, and (stone model) the angle the surface turns
# through across the plinth's top edge within 1 mm of it (exactly 90 degrees; less where the edge is rounded).
#
# Environment: CASTREL_BUILD (default build/ of this checkout), CASTREL_BENCH_DIR (where the scans are written,
# default /tmp/castrel-bench), CASTREL_ACCURACY_VOXELS (default "0.25 0.35"), CASTREL_ACCURACY_KINDS (default
# "stone impression"), CASTREL_ACCURACY_ARGS (further castrel-batch options for every run, for example
# "--denoise-params FILE" to compare settings), CASTREL_ACCURACY_SEEDS (the noise realisations of every scan,
# castrel-phantom's --seed, default "1"; when given, each row names its seed and, for more than one seed, two more
# tables give each figure's mean over the seeds and its standard deviation across them), CASTREL_ACCURACY_NOISE
# (default 0.3; 0 leaves the table out: the standard deviation, in voxels, of the Gaussian noise that the last table
# adds along the vertex normals of two remeshed surfaces per object and voxel size, the exact object's (remeshed from
# a scan painted without noise, sub-voxel placement) and the CT scan's of the first seed, before denoising them with
# the run's denoising options; castrel_noisy_denoise_figures), CASTREL_BENCH_KEEP=1 keeps the scans and the runs'
# outputs.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${CASTREL_BUILD:-$root/build}"
work="${CASTREL_BENCH_DIR:-/tmp/castrel-bench}/accuracy"
voxels="${CASTREL_ACCURACY_VOXELS:-0.25 0.35}"
kinds="${CASTREL_ACCURACY_KINDS:-stone impression}"
seeds="${CASTREL_ACCURACY_SEEDS:-1}"
read -r -a seed_list <<<"$seeds"
[ "${#seed_list[@]}" -gt 0 ] || { echo "accuracy: CASTREL_ACCURACY_SEEDS names no seed" >&2; exit 2; }
for seed in "${seed_list[@]}"; do
  [[ "$seed" =~ ^[0-9]+$ ]] || { echo "accuracy: seed '$seed' is not a whole number" >&2; exit 2; }
done
# The seed column (and each seed's own scan folder) only when seeds are asked for: the default table stays as it was.
named_seeds=0
[ -z "${CASTREL_ACCURACY_SEEDS:-}" ] || named_seeds=1
read -r -a extra <<<"${CASTREL_ACCURACY_ARGS:-}"
phantom="$build/tools/phantom/castrel-phantom"
batch="$build/app/castrel-batch"
figures="$build/bench/accuracy/castrel_accuracy_figures"
noisy_figures="$build/bench/accuracy/castrel_noisy_denoise_figures"
noise="${CASTREL_ACCURACY_NOISE:-0.3}"
for program in "$phantom" "$batch" "$figures" "$noisy_figures"; do
  [ -x "$program" ] || { echo "accuracy: $program is missing; build first (bash scripts/build.sh)" >&2; exit 2; }
done

rm -rf "$work"
mkdir -p "$work"
[ "${CASTREL_BENCH_KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
results="$work/results.tsv"
: >"$results"

# The grid around each object (mm): the dental stone model is 56 x 52 x 17 mm, the impression's tray 58 x 44 x 14.
extent() { case "$1" in stone) echo "62 62 22" ;; impression) echo "64 50 20" ;; esac; }

started=$(date +%s)
for seed in "${seed_list[@]}"; do
for kind in $kinds; do
  for voxel in $voxels; do
    read -r columns rows slices < <(extent "$kind" | awk -v v="$voxel" \
      '{ for (i = 1; i <= 3; ++i) { n = $i / v; c = int(n); if (c < n) ++c; printf "%d ", c } print "" }')
    scan="$work/$kind-$voxel"
    label="$kind at $voxel mm"
    if [ "$named_seeds" = 1 ]; then scan="$scan-seed$seed"; label="$label, seed $seed"; fi
    t0=$(date +%s)
    "$phantom" --mode ct --object "$kind" --size "$columns" "$rows" "$slices" --voxel "$voxel" --seed "$seed" "$scan" \
      >/dev/null
    echo "accuracy: $label (${columns}x${rows}x${slices}) scanned in $(( $(date +%s) - t0 )) s" >&2
    for placement in subvoxel binary; do
      t0=$(date +%s)
      if ! "$batch" --kind "$kind" --position 0 0 0 --surface "$placement" ${extra[@]+"${extra[@]}"} "$scan" \
        >"$work/run.log" 2>&1; then
        tail -20 "$work/run.log" >&2
        echo "accuracy: castrel-batch failed on $scan with --surface $placement" >&2
        exit 1
      fi
      out="$scan/Sequence/1"
      prepared=$(find "$out" -maxdepth 1 -name '*_normal.stl')
      remeshed=$(find "$out/1.Remesh" -name '*_Remesh_*.stl' ! -name 'smooth_*')
      if [ "$placement" = subvoxel ] && [ "$seed" = "${seed_list[0]}" ]; then
        cp "$remeshed" "$work/$kind-$voxel-ct-remeshed.stl"
        cp "$scan/phantom_geometry.txt" "$work/$kind-$voxel-ct-geometry.txt"
      fi
      denoised=$(find "$out/2.Denoising" -name '*.stl')
      "$figures" "$scan" 0 0 0 "$prepared" "$remeshed" "$denoised" |
        awk -v k="$kind" -v v="$voxel" -v p="$placement" -v s="$seed" 'BEGIN { split("prepared remeshed denoised", f, " ") }
          { $1 = f[NR]; print k "\t" v "\t" p "\t" $1 "\t" $2 "\t" $3 "\t" $4 "\t" $5 "\t" $6 "\t" $7 "\t" $8 "\t" $9 "\t" s }' \
          >>"$results"
      echo "accuracy: $label, $placement: run and figures in $(( $(date +%s) - t0 )) s" >&2
      if [ "${CASTREL_BENCH_KEEP:-0}" = 1 ]; then mv "$scan/Sequence" "$scan/Sequence-$placement"; else rm -rf "$scan/Sequence"; fi
    done
  done
done
done

echo "Distances to the exact object in voxels (area-weighted; signed: outside positive), volume against the exact"
options="--position 0 0 0${CASTREL_ACCURACY_ARGS:+ $CASTREL_ACCURACY_ARGS}"
echo "volume, cusps = the top 3 mm of the teeth, edge = the turn across the plinth's top edge (90 exactly);"
echo "castrel-batch $options, defaults otherwise."
heading() {
  printf '%-10s %5s %-9s %-9s %s%8s %7s %7s %7s %8s %8s %8s %6s\n' kind voxel placement file "$1" "signed" mean "95 %" \
    max "volume" "cusps" "normal" "edge"
  printf '%-10s %5s %-9s %-9s %s%8s %7s %7s %7s %8s %8s %8s %6s\n' "" mm "" "" "$2" vx vx vx vx "%" "vx" "deg" "deg"
}
if [ "$named_seeds" = 1 ]; then heading " seed" "     "; else heading "" ""; fi
sort -t$'\t' -k1,1r -k2,2n -k3,3r -k13,13n -s "$results" | awk -F'\t' -v named="$named_seeds" '
  { edge = ($12 == "nan" || $12 == "-nan") ? "-" : sprintf("%.1f", $12)
    seed = named ? sprintf(" %4s", $13) : ""
    printf "%-10s %5s %-9s %-9s %s%+8.3f %7.3f %7.2f %7.2f %+8.2f %+8.3f %8.1f %6s\n", $1, $2, $3, $4, seed, $5, $6, $7,
      $8, $9, $10, $11, edge }'
if [ "${#seed_list[@]}" -gt 1 ]; then
  # Per kind, voxel, placement and file: the mean over the seeds, then the (sample) standard deviation across them.
  # The edge is left out of a cell where some seed has none (no edge found).
  for what in mean deviation; do
    echo
    if [ "$what" = mean ]; then echo "Mean over the ${#seed_list[@]} seeds ($seeds):"; else
      echo "Standard deviation across the ${#seed_list[@]} seeds:"; fi
    heading "" ""
    sort -t$'\t' -k1,1r -k2,2n -k3,3r -s "$results" | awk -F'\t' -v what="$what" '
      { key = $1 "\t" $2 "\t" $3 "\t" $4
        if (!(key in n)) order[++cells] = key
        ++n[key]
        for (i = 5; i <= 12; ++i) {
          if ($i == "nan" || $i == "-nan") { missing[key, i] = 1; continue }
          sum[key, i] += $i; square[key, i] += $i * $i
        } }
      END {
        for (c = 1; c <= cells; ++c) {
          key = order[c]; split(key, part, "\t")
          for (i = 5; i <= 12; ++i) {
            if (missing[key, i]) { value[i] = "nan"; continue }
            m = sum[key, i] / n[key]
            if (what == "mean") { value[i] = m; continue }
            v = n[key] > 1 ? (square[key, i] - n[key] * m * m) / (n[key] - 1) : 0
            value[i] = v > 0 ? sqrt(v) : 0
          }
          edge = value[12] == "nan" ? "-" : sprintf(what == "mean" ? "%.1f" : "%.2f", value[12])
          if (what == "mean")
            printf "%-10s %5s %-9s %-9s %+8.3f %7.3f %7.2f %7.2f %+8.2f %+8.3f %8.1f %6s\n", part[1], part[2], part[3],
              part[4], value[5], value[6], value[7], value[8], value[9], value[10], value[11], edge
          else
            printf "%-10s %5s %-9s %-9s %8.3f %7.3f %7.3f %7.3f %8.3f %8.3f %8.2f %6s\n", part[1], part[2], part[3],
              part[4], value[5], value[6], value[7], value[8], value[9], value[10], value[11], edge
        } }'
  done
fi

# Does the denoising still remove noise? Noise added along the normals of remeshed surfaces, then denoised with the
# run's denoising options.
if [ "$noise" != 0 ]; then
  denoise_options=()
  for ((i = 0; i < ${#extra[@]}; ++i)); do
    case "${extra[i]}" in
      --radius|--sigma-s|--sigma-r|--smoothness|--normal-iterations|--vertex-iterations|--denoise-type|\
      --local-scheme|--central-face|--fidelity|--displacement-bound|--quadric-fit)
        denoise_options+=("${extra[i]}" "${extra[i + 1]}"); ((++i)) ;;
    esac
  done
  echo
  echo "Noise of $noise voxel added along the vertex normals of remeshed surfaces, then denoised; mean distances to"
  echo "the exact object in voxels (area-weighted). exact: the exact object remeshed (a scan painted without noise,"
  echo "sub-voxel placement); ct: the CT scan's remeshed surface (sub-voxel, seed ${seed_list[0]})."
  echo "ratio: denoised / noisy (this mean distance); to input: the same ratio of the mean distances to the remeshed"
  echo "surface the noise was added to; vertices: of the vertices' mean distances to the exact object; floor:"
  echo "remeshed / + noise, the ratio that a step giving back the noise-free surface exactly would reach."
  printf '%-10s %5s %-6s %9s %9s %9s %9s %7s %8s %8s %6s\n' kind voxel input remeshed "+ noise" denoised "denoised" \
    "ratio" "to input" vertices floor
  printf '%-10s %5s %-6s %9s %9s %9s %9s %7s %8s %8s %6s\n' "" mm "" "" "" "(noisy)" "(clean)" "" "ratio" "ratio" ""
  for kind in $kinds; do
    for voxel in $voxels; do
      read -r columns rows slices < <(extent "$kind" | awk -v v="$voxel" \
        '{ for (i = 1; i <= 3; ++i) { n = $i / v; c = int(n); if (c < n) ++c; printf "%d ", c } print "" }')
      exact="$work/$kind-$voxel-exact"
      "$phantom" --mode paint --noise 0 --shape dental --object "$kind" --size "$columns" "$rows" "$slices" \
        --voxel "$voxel" "$exact" >/dev/null
      if ! "$batch" --kind "$kind" --position 0 0 0 --surface subvoxel "$exact" >"$work/run.log" 2>&1; then
        tail -20 "$work/run.log" >&2
        echo "accuracy: castrel-batch failed on $exact" >&2
        exit 1
      fi
      cp "$(find "$exact/Sequence/1/1.Remesh" -name '*_Remesh_*.stl' ! -name 'smooth_*')" "$work/$kind-$voxel-exact-remeshed.stl"
      [ "${CASTREL_BENCH_KEEP:-0}" = 1 ] || rm -rf "$exact/Sequence" "$exact"/*.dcm
      ct_folder="$work/$kind-$voxel-ct"
      mkdir -p "$ct_folder"
      cp "$work/$kind-$voxel-ct-geometry.txt" "$ct_folder/phantom_geometry.txt"
      for input in exact ct; do
        folder="$exact"; [ "$input" = ct ] && folder="$ct_folder"
        "$noisy_figures" "$folder" 0 0 0 "$work/$kind-$voxel-$input-remeshed.stl" "$noise" \
          ${denoise_options[@]+"${denoise_options[@]}"} 2>/dev/null |
          awk -v k="$kind" -v v="$voxel" -v i="$input" '
            $1 == "remeshed" && NF == 4 { r = $3 } $2 == "+" { n = $5 } $2 == "(noisy)" { d = $4 }
            $2 == "(remeshed)" { c = $4 } /^denoised \/ noisy/ { q = $NF } /^to the remeshed/ { t = $NF }
            /^vertices to the exact/ { w = $NF }
            END { printf "%-10s %5s %-6s %9.3f %9.3f %9.3f %9.3f %7.3f %8.3f %8.3f %6.3f\n", k, v, i, r, n, d, c, q, t, w,
                  (n > 0 ? r / n : 0) }'
      done
    done
  done
fi
echo "whole benchmark: $(( $(date +%s) - started )) s" >&2
