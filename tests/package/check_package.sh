#!/usr/bin/env bash
# The package as Debian's tools judge it: lintian without errors or warnings,
# and its desktop entry and AppStream metadata valid.
#   check_package.sh BUILD_FOLDER
set -euo pipefail
deb=$(ls "$1"/fractions_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/fractions.desktop
desktop-file-validate "$root"/usr/share/applications/fractions-report.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
if ! found=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$found"
  exit 1
fi
# Root runs the tests; lintian only says that it would rather not.
echo "$found" | grep -v 'root privileges' || true
echo "package checked: $(basename "$deb")"
