#!/usr/bin/env bash
# Builds the Debian package of Vantrel:
#   scripts/package.sh [OUT_DIR]   ->   OUT_DIR/vantrel_<version>_<arch>.deb
# OUT_DIR is build/package in the repository unless given. The program is built in
# OUT_DIR/tree, a folder made anew each time and configured from scratch with Debian's
# hardening flags (dpkg-buildflags with hardening=+all), so that nothing of an older
# tree, or of a build made with other flags, can end up in the package. Install it with
# `sudo apt install ./build/package/vantrel_*.deb`.
set -euo pipefail
repository=$(cd "$(dirname "$0")/.." && pwd)
out=$(realpath -m "${1:-$repository/build/package}")
tree=$out/tree
cd "$repository"
scripts/install-deps.sh build run package

rm -rf "$tree" "$out"/vantrel_*.deb
mkdir -p "$tree"

# The compile and link flags a Debian package is built with: the stack protector,
# _FORTIFY_SOURCE, format checks, source paths made relative, full RELRO and immediate
# binding (-z relro -z now); the compiler makes a position-independent executable by
# default. CMake reads CFLAGS, CXXFLAGS and LDFLAGS when it first configures a tree, but
# not CPPFLAGS, so the preprocessor flags join the compile flags. The build type is the
# release preset's, which adds -DNDEBUG.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
preprocessor=$(dpkg-buildflags --get CPPFLAGS)
CFLAGS="$(dpkg-buildflags --get CFLAGS) $preprocessor"
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $preprocessor"
LDFLAGS=$(dpkg-buildflags --get LDFLAGS)
export CFLAGS CXXFLAGS LDFLAGS

cmake -S . -B "$tree" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVANTREL_BUILD_TESTS=OFF \
  -DVANTREL_BUILD_BENCH=OFF >"$tree/configure.log" || { cat "$tree/configure.log" >&2; exit 1; }
cmake --build "$tree"
cpack -G DEB --config "$tree/CPackConfig.cmake" -B "$out" >"$tree/cpack.log" ||
  { cat "$tree/cpack.log" >&2; exit 1; }
ls "$out"/vantrel_*.deb
