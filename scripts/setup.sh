#!/usr/bin/env bash
# Installs the Debian packages that building and running the lessons need,
# and those of each group named, only those that are missing, and says which.
#
#   scripts/setup.sh [GROUP...]    groups: serve test web package bench fuzz docs soak format
#
# A group is named after the make goal that needs it; `make run` needs none.
set -euo pipefail

# Building the three programs and running them: the compiler, the libraries
# (X11 for the window's error handler), the console font the screen font is
# made from, the face the PDFs embed; libcurl's headers for the desktop drills
# that save through a class server.
build=(
  build-essential cmake pkg-config
  libsdl2-dev libx11-dev libpng-dev libhpdf-dev libespeak-ng-dev espeak-ng-data libcups2-dev
  zlib1g-dev console-setup-linux fonts-liberation2
  libcurl4-openssl-dev
)
# The class server: its HTTP (GNU libmicrohttpd, with GnuTLS), password
# hashing, and libpq for a district's PostgreSQL. The lessons link none.
serve=(libmicrohttpd-dev libsodium-dev libpq-dev)
# What a build with its tests needs to configure at all: the server, which
# the tests run; its tests are clients through cpp-httplib and OpenSSL.
test_build=("${serve[@]}" libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev)
# The page: Debian's emscripten, and esbuild, which bundles the page's
# scripts (ES modules) into one.
web=(emscripten esbuild)
# A district's front: the example's nginx, with a certificate openssl makes.
district=(nginx openssl)
# The whole suite: a virtual display with a window manager, the PDF and
# picture tools, a private CUPS with a PDF queue, the package's checkers,
# Chromium for the page, Node for its scripts' own tests, the format and
# layer checks; a PostgreSQL the server's database tests start privately,
# and the district's front.
test=(
  "${test_build[@]}" "${web[@]}"
  xvfb xauth xdotool openbox x11-utils console-data
  poppler-utils imagemagick
  cups cups-client cups-bsd printer-driver-cups-pdf
  dpkg-dev lintian desktop-file-utils appstream file
  chromium chromium-driver python3 python3-selenium nodejs
  clang-format node-js-beautify
  postgresql "${district[@]}"
)
# CPack's Debian package, which carries the server: dpkg-shlibdeps and file.
package=("${serve[@]}" dpkg-dev file)
# The figures: the real programs in a virtual display, the page in Chromium,
# the database store on a private PostgreSQL, and a district behind its front.
bench=(
  "${test_build[@]}" "${web[@]}" libbenchmark-dev
  xvfb xauth xdotool openbox x11-utils
  chromium chromium-driver python3 python3-selenium
  postgresql "${district[@]}"
)
# libFuzzer comes with clang.
fuzz=(clang libclang-rt-14-dev)
# The pictures of the screens and the long storms are programs of the test build.
docs=("${test_build[@]}")
soak=("${test_build[@]}")
format=(clang-format node-js-beautify)

packages=("${build[@]}")
for group in "$@"; do
  case "$group" in
    serve) packages+=("${serve[@]}") ;;
    test) packages+=("${test[@]}") ;;
    web) packages+=("${web[@]}") ;;
    package) packages+=("${package[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    fuzz) packages+=("${fuzz[@]}") ;;
    docs) packages+=("${docs[@]}") ;;
    soak) packages+=("${soak[@]}") ;;
    format) packages+=("${format[@]}") ;;
    *)
      echo "scripts/setup.sh: no group \"$group\" (serve test web package bench fuzz docs soak format)" >&2
      exit 2
      ;;
  esac
done

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
    # Named once, however many groups list it.
    if [[ " ${missing[*]} " != *" $package "* ]]; then
      missing+=("$package")
    fi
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
