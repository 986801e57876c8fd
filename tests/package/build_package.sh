#!/usr/bin/env bash
# Builds the Debian package as `make package` does, in its own build folder:
#   build_package.sh SOURCE_FOLDER BUILD_FOLDER
set -euo pipefail
source_folder="$1"
build_folder="$2"
cmake -S "$source_folder" -B "$build_folder" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTS=OFF \
  -DBUILD_SERVER=ON -DHARDEN=ON >/dev/null
cmake --build "$build_folder" -j4
rm -f "$build_folder"/fractions_*.deb
cd "$build_folder" && cpack
