#!/usr/bin/env bash
# Builds the Debian package as scripts/package.sh does, in a fresh build folder with
# Debian's hardening flags, and checks it with check_package.sh (lintian, the AppStream
# metadata, the desktop entry, the manual page, the files and the dependencies).
#   package_test.sh SOURCE_DIR OUT_DIR
# OUT_DIR keeps its place from run to run, so that ccache finds the compiled objects of
# the last run.
set -euo pipefail
source=${1:?usage: package_test.sh SOURCE_DIR OUT_DIR}
out=${2:?usage: package_test.sh SOURCE_DIR OUT_DIR}

mkdir -p "$out"
"$source/scripts/package.sh" "$out" >"$out/package.log" 2>&1 ||
  { tail -n 50 "$out/package.log" >&2; echo "package: scripts/package.sh failed" >&2; exit 1; }
debs=("$out"/vantrel_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
  echo "package: expected one vantrel_*.deb in $out, found: ${debs[*]}" >&2
  exit 1
fi
"$(dirname "$0")/check_package.sh" "${debs[0]}"
