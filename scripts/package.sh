#!/usr/bin/env bash
# Builds the Debian package of Vantrel:
#   scripts/package.sh [OUT_DIR]               ->   OUT_DIR/vantrel_<version>_<arch>.deb
#   scripts/package.sh --tree TREE [OUT_DIR]
# OUT_DIR is build/package in the repository unless given. The program is built with the
# "optimised" preset, which adds Debian's hardening flags (cmake/Hardening.cmake) to an
# optimised build: in OUT_DIR/tree, a folder made anew each time and configured from
# scratch, so that nothing of an older tree can end up in the package; or, with --tree,
# in TREE, a tree that preset configured (the test command's build/optimised, which it has
# built already). Install it with `sudo apt install ./build/package/vantrel_*.deb`.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)
given_tree=
if [ "${1:-}" = "--tree" ]; then
  given_tree=$(realpath -m "${2:?usage: scripts/package.sh --tree TREE [OUT_DIR]}")
  shift 2
fi
out=$(realpath -m "${1:-$repository/build/package}")
cd "$repository"
scripts/install-deps.sh build run package

rm -f "$out"/vantrel_*.deb
if [ -n "$given_tree" ]; then
  tree=$given_tree
  grep -qx 'VANTREL_HARDENED:BOOL=ON' "$tree/CMakeCache.txt" 2>/dev/null ||
    { echo "package: $tree is no tree of the optimised preset" >&2; exit 1; }
  mkdir -p "$out"
else
  tree=$out/tree
  rm -rf "$tree"
  mkdir -p "$tree"
  # Flags that CMake would take from the environment at a first configure stay out: the
  # package is built with the preset's alone. The benchmarks are not part of it.
  env -u CFLAGS -u CXXFLAGS -u CPPFLAGS -u LDFLAGS \
    cmake --preset optimised -B "$tree" -DVANTREL_BUILD_BENCH=OFF >"$tree/configure.log" ||
    { cat "$tree/configure.log" >&2; exit 1; }
fi
cmake --build "$tree"
cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$out" >"$out/cpack.log" ||
  { cat "$out/cpack.log" >&2; exit 1; }
ls "$out"/vantrel_*.deb
