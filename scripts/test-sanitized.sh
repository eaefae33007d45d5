#!/usr/bin/env bash
# Builds the whole project with AddressSanitizer + UndefinedBehaviorSanitizer into ./build-sanitized and runs every
# test under an Xvfb server of its own.
#
#   scripts/test-sanitized.sh [ctest arguments]
#
# Every sanitizer report goes to a log file (log_path), also the reports of tests that capture standard error;
# the run fails when a test fails or when any log holds a report, leaks included (the leak checker's exit status
# alone is not trusted). Suppressions are in scripts/sanitizer/, each with its reason.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${CASTREL_SANITIZED_BUILD_DIR:-$root/build-sanitized}"
logs="$build/sanitizer-logs"
flags="-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined"

# Test discovery runs the test programs while building: no leak check there.
ASAN_OPTIONS="detect_leaks=0" CASTREL_BUILD_DIR="$build" BUILD_TYPE=RelWithDebInfo bash "$root/scripts/build.sh" \
  -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DCASTREL_BUILD_BENCHMARKS=OFF || exit 1

rm -rf "$logs"
mkdir -p "$logs"
supp="$root/scripts/sanitizer"
export ASAN_OPTIONS="log_path=$logs/asan:detect_leaks=1:halt_on_error=1:detect_stack_use_after_return=0:strict_string_checks=0"
export LSAN_OPTIONS="suppressions=$supp/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="log_path=$logs/ubsan:print_stacktrace=1:halt_on_error=1:suppressions=$supp/ubsan.supp"

cd "$build" || exit 1
# The many-scan tests (label pipeline) run castrel-batch under Slurm memory limits computed from the normal
# build's peak memory; under AddressSanitizer a run's resident memory is several times larger (its shadow
# memory), so the limits stop the tasks. They run in the normal test suite.
xvfb-run -a -s "-screen 0 1280x1024x24" \
  ctest --output-on-failure --timeout 1800 -j "${CASTREL_TEST_JOBS:-2}" -LE pipeline "$@" | tee "$logs/ctest.txt"
tests_status=${PIPESTATUS[0]}

# Any report in any log fails the run, whatever the exit status of the process that wrote it.
reports=$(grep -lE "ERROR: (AddressSanitizer|LeakSanitizer)|runtime error:" "$logs"/asan.* "$logs"/ubsan.* 2>/dev/null)
echo
echo "== Sanitizer summary"
grep -h "^SUMMARY:" "$logs"/asan.* "$logs"/ubsan.* 2>/dev/null | sort | uniq -c || true
if [ -n "$reports" ]; then
  echo "Sanitizer reports in:"
  echo "$reports"
  exit 1
fi
echo "No sanitizer report (suppressed leaks in system libraries are not reported)."
exit "$tests_status"
