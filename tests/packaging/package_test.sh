#!/usr/bin/env bash
# Builds the Debian package from the build tree and checks with dpkg-deb that it holds
# the program, the tone, the desktop entry and the icon under /usr, and that it depends
# on what the program needs at run time.
#   package_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: package_test.sh BUILD_DIR}
fail() { echo "package: $*" >&2; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps file; do
  command -v "$tool" >/dev/null || fail "$tool is missing (packages cmake, dpkg-dev, file)"
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$out/cpack.log" 2>&1 ||
  { cat "$out/cpack.log" >&2; fail "cpack failed"; }
deb=$(ls "$out"/vantrel_*.deb 2>/dev/null | head -n 1)
[ -n "$deb" ] || fail "no vantrel_*.deb was made"

files=$(dpkg-deb -c "$deb")
for file in ./usr/bin/vantrel ./usr/share/vantrel/发现目标.mp3 \
            ./usr/share/applications/vantrel.desktop \
            ./usr/share/icons/hicolor/scalable/apps/vantrel.svg; do
  grep -qF " $file" <<<"$files" || fail "the package lacks $file"
done

depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libcurl4 \
               libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
               libx11-6 libxi6 fonts-wqy-microhei; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package: $depends"
done
[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || fail "the package is not named vantrel"
echo "package: ok ($(basename "$deb"))"
