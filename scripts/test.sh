#!/usr/bin/env bash
# Installs what is missing, then builds and runs the whole test suite twice — a plain
# debug build (which also builds the benchmarks) and an AddressSanitizer +
# UndefinedBehaviorSanitizer build — and the tests that exercise threads (label
# "threads") once more under ThreadSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build run test
jobs=$(nproc)

echo "=== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

for preset in debug asan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

echo "=== tsan build"
cmake --preset tsan >/dev/null
# Only the executables whose tests carry a "threads" label (cmake/Sanitizers.cmake).
cmake --build --preset tsan -j "$jobs" --target threads_tests
echo "=== tsan tests"
ctest --preset tsan -j "$jobs"
