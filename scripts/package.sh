#!/usr/bin/env bash
# Builds the Debian package of Vantrel from a release build:
#   scripts/package.sh   ->   build/package/vantrel_<version>_<arch>.deb
# Install it with `sudo apt install ./build/package/vantrel_*.deb`.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh build run package
cmake --preset release >/dev/null
cmake --build --preset release
cpack -G DEB --config build/release/CPackConfig.cmake -B build/package
ls build/package/vantrel_*.deb
