#!/usr/bin/env bash
# Checks a Debian package of Vantrel as a distribution would before taking it, and says
# every problem it finds, not only the first:
#   - lintian: every tag at error or warning level, and every hardening tag (info level);
#   - the files under /usr, and the packages it depends on;
#   - the AppStream metadata (appstreamcli validate), and its launchable desktop entry
#     (desktop-file-validate);
#   - the manual page, rendered without a warning from man, with the same options,
#     variables, files and exit statuses as `vantrel --help`;
#   - the copyright file, machine-readable, covering Duktape too;
#   - the changelog and the metadata's release, which must be the package's version.
#   check_package.sh DEB
set -euo pipefail
deb=${1:?usage: check_package.sh DEB}
app_id=io.github.vantrel.Vantrel

for tool in lintian dpkg-deb dpkg-parsechangelog appstreamcli desktop-file-validate man; do
  command -v "$tool" >/dev/null ||
    { echo "package check: $tool is missing (scripts/install-deps.sh test)" >&2; exit 1; }
done
[ -f "$deb" ] || { echo "package check: no such package: $deb" >&2; exit 1; }

problems=()
problem() { problems+=("$*"); }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# lintian: --fail-on none, so that its status says only whether it could check at all;
# the tags are judged here. Tags look like "E: vantrel: tag-name [context]".
lintian --display-info --fail-on none --tag-display-limit 0 "$deb" >"$work/lintian" \
  2>"$work/lintian.err" || problem "lintian could not check the package: $(cat "$work/lintian.err")"
while IFS= read -r line; do
  problem "lintian $line"
done < <(grep -E '^(E|W): |^I: [^ ]+ hardening-' "$work/lintian" || true)

root=$work/root
dpkg-deb -x "$deb" "$root"
version=$(dpkg-deb -f "$deb" Version)

expected=(usr/bin/vantrel
          usr/share/vantrel/发现目标.mp3
          "usr/share/applications/$app_id.desktop"
          "usr/share/metainfo/$app_id.metainfo.xml"
          usr/share/icons/hicolor/scalable/apps/vantrel.svg
          usr/share/man/man1/vantrel.1.gz
          usr/share/doc/vantrel/copyright
          usr/share/doc/vantrel/changelog.gz)
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || problem "the package lacks /$file"
done
[ "$(dpkg-deb -f "$deb" Package)" = vantrel ] || problem "the package is not named vantrel"
[ "$(dpkg-deb -f "$deb" Section)" = utils ] || problem "the section is not utils"
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6widgets6 libqt6gui6 libqt6core6 qt6-qpa-plugins libcurl4 \
               libgstreamer1.0-0 gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
               libx11-6 libxi6 fonts-wqy-microhei; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || problem "Depends lacks $package: $depends"
done

# AppStream: errors, warnings and infos fail; pedantic notes may stay. validate-tree also
# finds the desktop entry that the metadata launches.
metainfo=$root/usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
  for check in "validate --no-net usr/share/metainfo/$app_id.metainfo.xml" \
               "validate-tree --no-net ."; do
    # shellcheck disable=SC2086 # the words of $check are its arguments
    output=$(cd "$root" && appstreamcli $check 2>&1) || problem "appstreamcli $check failed: $output"
    notes=$(grep -E '^ *[EWI]: ' <<<"$output" || true)
    [ -z "$notes" ] || problem "appstreamcli $check: $notes"
  done
  release=$(grep -oE '<release version="[^"]+"' "$metainfo" | head -n 1 | cut -d'"' -f2)
  [ "$release" = "$version" ] ||
    problem "the metadata's latest release is '$release', the package's version $version"
fi
entry=$root/usr/share/applications/$app_id.desktop
if [ -f "$entry" ]; then
  # Its status fails only on errors; its warnings and hints are problems here too.
  output=$(cd "$root" && desktop-file-validate "${entry#"$root"/}" 2>&1) || true
  [ -z "$output" ] || problem "desktop-file-validate: $output"
fi

# The copyright file is machine-readable and covers Duktape, which the program carries.
copyright=$root/usr/share/doc/vantrel/copyright
if [ -f "$copyright" ]; then
  head -n 1 "$copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    problem "the copyright file is not in the machine-readable format"
  for line in 'Files: \*' 'License: Expat' 'Files: duktape.c'; do
    grep -qx "$line" "$copyright" || problem "the copyright file has no line '$line'"
  done
fi

# The changelog's latest entry is this version.
changelog=$root/usr/share/doc/vantrel/changelog.gz
if [ -f "$changelog" ]; then
  zcat "$changelog" >"$work/changelog"
  entry_version=$(dpkg-parsechangelog -l "$work/changelog" -S Version 2>&1) ||
    problem "the changelog does not parse: $entry_version"
  [ "$entry_version" = "$version" ] ||
    problem "the changelog's latest entry is '$entry_version', the package's version $version"
fi

# The manual page: man's own warnings (as lintian asks for them) are problems, and its
# OPTIONS, ENVIRONMENT, FILES and EXIT STATUS sections hold the same entries as the
# sections of `vantrel --help`.
# Prints the first word of each entry of a section of the rendered page: the lines
# indented by 7 columns, under a heading at column 0.
page_entries() {
  awk -v section="$1" '/^[^ ]/ { inside = ($0 == section); next }
                       inside && /^       [^ ]/ { print $1 }' "$work/man.txt"
}
# Prints the first word of each entry of a section of the help ("Options:" and lines
# indented by 2 columns under it).
help_entries() {
  awk -v section="$1:" '/^[^ ]/ { inside = ($0 == section); next }
                        inside && /^  [^ ]/ { print $1 }' "$work/help.txt"
}
page=$root/usr/share/man/man1/vantrel.1.gz
if [ -f "$page" ]; then
  LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" \
    >/dev/null 2>"$work/man.err" || problem "man cannot render the manual page"
  [ ! -s "$work/man.err" ] || problem "man --warnings: $(cat "$work/man.err")"
  LC_ALL=C.UTF-8 MANWIDTH=200 man -l "$page" 2>/dev/null | col -bx >"$work/man.txt" || true
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS ENVIRONMENT FILES 'EXIT STATUS' 'SEE ALSO'; do
    grep -qx "$section" "$work/man.txt" || problem "the manual page has no $section section"
  done
  if "$root/usr/bin/vantrel" --help >"$work/help.txt" 2>&1; then
    for section in Options Environment Files 'Exit status'; do
      heading=${section^^}
      in_help=$(help_entries "$section" | sort)
      in_page=$(page_entries "$heading" | sort)
      [ -n "$in_help" ] || problem "vantrel --help has no $section section"
      only_help=$(comm -23 <(echo "$in_help") <(echo "$in_page") | tr '\n' ' ')
      only_page=$(comm -13 <(echo "$in_help") <(echo "$in_page") | tr '\n' ' ')
      [ -z "$only_help" ] || problem "the manual page's $heading lacks what --help lists: $only_help"
      [ -z "$only_page" ] || problem "--help's $section lacks what the manual page lists: $only_page"
    done
  else
    problem "vantrel --help failed: $(cat "$work/help.txt")"
  fi
fi

if [ ${#problems[@]} -gt 0 ]; then
  echo "package check: $(basename "$deb") has ${#problems[@]} problem(s):" >&2
  printf '  %s\n' "${problems[@]}" >&2
  exit 1
fi
echo "package check: ok ($(basename "$deb"))"
