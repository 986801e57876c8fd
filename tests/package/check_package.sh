#!/usr/bin/env bash
# The package as Debian's tools judge it: lintian without errors or warnings,
# its desktop entry and AppStream metadata valid, and the page's files for
# an install and a start offline there.
#   check_package.sh BUILD_FOLDER
set -euo pipefail
deb=$(ls "$1"/fractions_*.deb)
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root"/usr/share/applications/fractions.desktop
desktop-file-validate "$root"/usr/share/applications/fractions-report.desktop
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml
# The page the class server serves installs and starts offline from these,
# and is sent gzipped as it is.
page="$root"/usr/share/fractions/web
for file in index.html sw.js manifest.json icon-192.png icon-512.png fractions.js.gz; do
  if [ ! -s "$page/$file" ]; then
    echo "the package's page lacks $file"
    exit 1
  fi
done
python3 -c 'import json, sys; m = json.load(open(sys.argv[1])); assert m["name"] == "Fraction lessons", m' \
  "$page"/manifest.json
if ! found=$(lintian --fail-on error,warning "$deb" 2>&1); then
  echo "$found"
  exit 1
fi
# Root runs the tests; lintian only says that it would rather not.
echo "$found" | grep -v 'root privileges' || true
echo "package checked: $(basename "$deb")"
