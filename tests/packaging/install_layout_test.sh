#!/usr/bin/env bash
# Installs the build tree into a temporary prefix and checks that every file is where a
# Linux desktop looks for it: the program in bin/, the alert tone in share/vantrel/
# (where the program looks relative to itself), the desktop entry, which must validate
# and name the program and the icon, the icon, the AppStream metadata that software
# centres read, the manual page and the copyright and changelog.
#   install_layout_test.sh BUILD_DIR
set -euo pipefail
build=${1:?usage: install_layout_test.sh BUILD_DIR}
fail() { echo "install layout: $*" >&2; exit 1; }

command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (package desktop-file-utils)"
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null

expected=(bin/vantrel
          share/vantrel/发现目标.mp3
          share/applications/io.github.vantrel.Vantrel.desktop
          share/metainfo/io.github.vantrel.Vantrel.metainfo.xml
          share/icons/hicolor/scalable/apps/vantrel.svg
          share/man/man1/vantrel.1.gz
          share/doc/vantrel/copyright
          share/doc/vantrel/changelog.gz)
for file in "${expected[@]}"; do
  [ -f "$prefix/$file" ] || fail "$file is missing; installed: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
done
[ -x "$prefix/bin/vantrel" ] || fail "bin/vantrel is not executable"
[ -s "$prefix/share/vantrel/发现目标.mp3" ] || fail "the alert tone is empty"
extra=$(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -vxF -f <(printf '%s\n' "${expected[@]}") || true)
[ -z "$extra" ] || fail "unexpected files: $extra"

entry="$prefix/share/applications/io.github.vantrel.Vantrel.desktop"
desktop-file-validate "$entry" || fail "the desktop entry does not validate"
for line in 'Type=Application' 'Exec=vantrel' 'Icon=vantrel' 'Terminal=false' \
            'StartupWMClass=vantrel'; do
  grep -qxF "$line" "$entry" || fail "the desktop entry lacks $line"
done
for key in Name GenericName Comment Categories 'Name\[zh_CN\]' 'Comment\[zh_CN\]'; do
  grep -q "^$key=." "$entry" || fail "the desktop entry lacks $key"
done
grep -q '<svg[ >]' "$prefix/share/icons/hicolor/scalable/apps/vantrel.svg" || fail "the icon is not an SVG"
for file in share/man/man1/vantrel.1.gz share/doc/vantrel/changelog.gz; do
  gzip -t "$prefix/$file" || fail "$file is not gzip"
done
echo "install layout: ok"
