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
# Only the executables that carry the label "threads" (see tests/*/CMakeLists.txt).
cmake --build --preset tsan -j "$jobs" --target \
  request_threads_test json_document_test watch_runner_test main_window_test
echo "=== tsan tests"
ctest --preset tsan -j "$jobs"
