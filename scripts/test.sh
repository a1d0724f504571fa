#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite three times: a
# plain debug build (which also builds the benchmarks), an AddressSanitizer +
# UndefinedBehaviorSanitizer build, and a ThreadSanitizer build for the tests that
# exercise threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build run test
jobs=$(nproc)

for preset in debug asan tsan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
