#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running or testing Vantrel needs and
# that are missing. Usage: scripts/install-deps.sh [build] [run] [test] [package] [fuzz]
# (no argument: build and run). Needs root or sudo when something is missing.
set -euo pipefail

build=(cmake ninja-build g++ pkg-config qt6-base-dev libcurl4-openssl-dev duktape-dev
       libpcre2-dev libx11-dev libxi-dev libgstreamer1.0-dev libssl-dev nlohmann-json3-dev
       libgtest-dev libgmock-dev libbenchmark-dev sox libsox-fmt-mp3 libsqlite3-dev
       qt6-charts-dev libqt6opengl6-dev)
run=(gstreamer1.0-plugins-base gstreamer1.0-plugins-good fonts-wqy-microhei openssl)
test=(xvfb xdotool xclip x11-utils pulseaudio pulseaudio-utils sox libsox-fmt-mp3 openssl
      gstreamer1.0-tools procps git clang-format dpkg-dev desktop-file-utils file lintian
      appstream man-db dbus-daemon)
# dpkg-buildflags and dpkg-shlibdeps (dpkg-dev), file and gzip for CPack's package.
package=(dpkg-dev desktop-file-utils file gzip)
fuzz=(clang libclang-rt-14-dev)

groups=("$@")
[ ${#groups[@]} -gt 0 ] || groups=(build run)

wanted=()
for group in "${groups[@]}"; do
  case "$group" in
    build) wanted+=("${build[@]}") ;;
    run) wanted+=("${run[@]}") ;;
    test) wanted+=("${test[@]}") ;;
    package) wanted+=("${package[@]}") ;;
    fuzz) wanted+=("${fuzz[@]}") ;;
    *) echo "install-deps: unknown group '$group' (build, run, test, package, fuzz)" >&2; exit 2 ;;
  esac
done

missing=()
for pkg in "${wanted[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)
  [[ "$status" == *"install ok installed"* ]] || missing+=("$pkg")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
