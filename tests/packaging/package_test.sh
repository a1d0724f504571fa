#!/usr/bin/env bash
# Makes the Debian package from an optimised tree with Debian's hardening flags, as
# scripts/package.sh does, and checks it with check_package.sh (lintian, the AppStream
# metadata, the desktop entry, the manual page, the files and the dependencies).
#   package_test.sh SOURCE_DIR TREE OUT_DIR
set -euo pipefail
usage="usage: package_test.sh SOURCE_DIR TREE OUT_DIR"
source=${1:?$usage}
tree=${2:?$usage}
out=${3:?$usage}

mkdir -p "$out"
"$source/scripts/package.sh" --tree "$tree" "$out" >"$out/package.log" 2>&1 ||
  { tail -n 50 "$out/package.log" >&2; echo "package: scripts/package.sh failed" >&2; exit 1; }
debs=("$out"/vantrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: expected one vantrel_*.deb in $out, found: ${debs[*]}" >&2
  exit 1
fi
"$(dirname "$0")/check_package.sh" "${debs[0]}"
