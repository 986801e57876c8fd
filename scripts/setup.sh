#!/usr/bin/env bash
# Installs the Debian packages the build, the programs and the tests need,
# only those that are missing, and says which.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libsdl2-dev libpng-dev libhpdf-dev libespeak-ng-dev espeak-ng-data
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  xvfb xauth xdotool openbox x11-utils libx11-dev
  zlib1g-dev console-setup-linux console-data
  poppler-utils imagemagick fonts-liberation2
  libcups2-dev cups cups-client cups-bsd printer-driver-cups-pdf
  dpkg-dev lintian desktop-file-utils appstream file
  emscripten chromium chromium-driver python3-selenium
  clang-format node-js-beautify
  libcpp-httplib-dev libssl-dev libsodium-dev
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing missing packages: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update
"${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
