#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang, libFuzzer and the address and
# undefined-behaviour sanitizers in build-fuzz, replays each target's regression
# fixtures, then fuzzes each for FUZZ_SECONDS (default 30) from its seed corpus.
# FUZZ_TARGETS picks targets (default all). Findings land in build-fuzz/artifacts.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh fuzz
build=$(pwd)/${FUZZ_BUILD:-build-fuzz}  # absolute: every target works in its own scratch directory
seconds=${FUZZ_SECONDS:-30}
seed=${FUZZ_SEED:-0}  # 0: a new random seed each run; CI fixes one, so that its runs start from the same mutations (timing can still make them part)
jobs=${JOBS:-8}
targets=(${FUZZ_TARGETS:-settings lines record incoming hier_lookup callbook bulk_scan web_form})

cmake -S . -B "$build" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWP_BUILD_FUZZ=ON -DWP_BUILD_TESTS=OFF -DWP_BUILD_BENCH=OFF -DWP_STOP_POINTS=ON >/dev/null
cmake --build "$build" -j "$jobs"

# The targets' scratch directories go to memory when it can be had: each file
# step flushes to disk, which a tmpfs makes free. They go into one directory of
# this run's, removed at its end, also when the run is stopped.
root=${TMPDIR:-/tmp}
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then root=/dev/shm; fi
scratch=$(mktemp -d "$root/wp-fuzz-run-XXXXXX")
export TMPDIR=$scratch
trap 'rm -rf "$scratch"' EXIT
# A target runs in the background, so that a stop signal is taken at once:
# the target is stopped, and the run ends with the signal's status.
child=
run() {
  "$@" &
  child=$!
  local status=0
  wait "$child" || status=$?
  child=
  return "$status"
}
stop() {
  if [ -n "$child" ]; then kill -TERM "$child" 2>/dev/null || true; wait "$child" 2>/dev/null || true; fi
  exit "$1"
}
trap 'stop 129' HUP
trap 'stop 130' INT
trap 'stop 143' TERM
mkdir -p "$build/artifacts"
failed=()
for t in "${targets[@]}"; do
  bin="$build/bin/fuzz_$t"
  seeds="$(pwd)/tests/fuzz/corpus/$t"
  work="$build/corpus/$t"  # what the fuzzer learns stays here, out of the tree
  mkdir -p "$work"
  # A longer input lets the lookup file's 10000-byte pieces come into play.
  max_len=4096
  [ "$t" = hier_lookup ] && max_len=30000
  if compgen -G "tests/fuzz/regressions/$t/*" >/dev/null; then
    run "$bin" -runs=0 "$(pwd)"/tests/fuzz/regressions/$t/* >"$build/regressions_$t.log" 2>&1 ||
      { failed+=("$t (regression)"); tail -n 20 "$build/regressions_$t.log"; continue; }
  fi
  echo "== fuzz_$t: ${seconds}s"
  start=$(date +%s)
  if ! run "$bin" "$work" "$seeds" -max_total_time="$seconds" -seed="$seed" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$t-" 2>"$build/fuzz_$t.log"; then
    failed+=("$t")
    tail -n 40 "$build/fuzz_$t.log"
  fi
  grep -E "stat::number_of_executed_units|stat::new_units_added" "$build/fuzz_$t.log" | tr '\n' ' '
  echo "($(( $(date +%s) - start ))s)"
done

if [ ${#failed[@]} -ne 0 ]; then
  echo "fuzz findings in: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
echo "fuzz: no findings"
