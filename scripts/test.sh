#!/usr/bin/env bash
# Installs what is missing, checks the formatting, then builds three trees and runs in each
# what only it can show:
#   asan       the whole suite under AddressSanitizer, UndefinedBehaviorSanitizer and
#              LeakSanitizer;
#   tsan       the tests that exercise threads (label "threads") under ThreadSanitizer;
#   optimised  the optimised tree with Debian's hardening flags, with the benchmarks: the
#              Debian package is made from it and checked.
# Every test has a timeout of its own, and CTest names a test that runs over it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build run test package
jobs=$(nproc)

echo "=== formatting"
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

for preset in asan tsan optimised; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done
