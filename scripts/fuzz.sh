#!/usr/bin/env bash
# Builds the libFuzzer targets of the file readers with clang (AddressSanitizer + UndefinedBehaviorSanitizer) and
# runs each for a fixed time, starting from the seed corpus in fuzz/corpus.
#
#   scripts/fuzz.sh [seconds per target] [target ...]
#
# Targets: off, smf, remesh_stl, denoise_stl, slice_header (all when none is named). Inputs that crash, leak, hang
# (more than 20 s) or exhaust memory (2 GB) are kept as crash-*, leak-*, timeout-*, oom-* files in
# build-fuzz/findings/<target>/; the corpus grown by a run stays in build-fuzz/corpus/<target>/.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_FUZZ_BUILD_DIR:-$root/build-fuzz}"
seconds="${1:-600}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(off smf remesh_stl denoise_stl slice_header)

flags="-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -g -O1"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCASTREL_BUILD_TESTS=OFF -DCASTREL_BUILD_BENCHMARKS=OFF -DCASTREL_BUILD_FUZZERS=ON >/dev/null
names=()
for t in "${targets[@]}"; do names+=("castrel_fuzz_$t"); done
cmake --build "$build" -j "${CASTREL_JOBS:-$(nproc)}" --target "${names[@]}"

seed_of() {
  case "$1" in
    off) echo off ;; smf) echo smf ;; remesh_stl | denoise_stl) echo stl ;; slice_header) echo slice ;;
    *) echo "unknown target $1" >&2; exit 2 ;;
  esac
}

status=0
for t in "${targets[@]}"; do
  corpus="$build/corpus/$t"
  findings="$build/findings/$t"
  mkdir -p "$corpus" "$findings"
  cp -n "$root/fuzz/corpus/$(seed_of "$t")"/* "$corpus"/ 2>/dev/null || true
  echo "== $t: $seconds s"
  # halt_on_error: the first report ends the run of that target with the input saved.
  ASAN_OPTIONS="detect_leaks=1:halt_on_error=1:allocator_may_return_null=0" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/castrel_fuzz_$t" "$corpus" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
      -artifact_prefix="$findings/" -print_final_stats=1 >"$build/findings/$t.log" 2>&1 || status=1
  tail -n 12 "$build/findings/$t.log"
  ls "$findings"
done
exit $status
