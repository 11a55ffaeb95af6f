#!/usr/bin/env bash
# Builds everything with the address and undefined-behaviour sanitizers in
# build-asan and runs the unit and end-to-end tests there. Any finding fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${ASAN_BUILD:-build-asan}
jobs=${JOBS:-8}
# The sanitizers' instrumentation makes gcc see uninitialized reads inside the
# standard library's std::regex and std::function that are not there; the
# ordinary builds keep that warning.
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -Wno-maybe-uninitialized"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWP_BUILD_BENCH=OFF -DWP_STOP_POINTS=ON \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:strict_string_checks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
exclude=${ASAN_EXCLUDE-}
ctest --test-dir "$build" --output-on-failure -j "$jobs" ${exclude:+-E "$exclude"}
