#!/usr/bin/env bash
# Fails, naming the files, when a C++ file is not as clang-format leaves it
# (.clang-format) or a script or style sheet of the page not as js-beautify
# leaves it (.jsbeautifyrc). Formatting itself: `make format`.
set -uo pipefail
cd "$(dirname "$0")/.."

# Debian's js-beautify finds its node modules there.
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

status=0

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
if [ ${#sources[@]} -gt 0 ] && ! clang-format --dry-run --Werror "${sources[@]}"; then
  status=1
fi

# js-beautify has no check of its own: each file against what it would make of it.
check_page_file() {
  local tool=$1 file=$2
  if ! "$tool" --config .jsbeautifyrc "$file" | diff -u --label "$file" --label "$file (formatted)" "$file" -; then
    status=1
  fi
}
for tool in js-beautify css-beautify; do
  if ! command -v "$tool" >/dev/null; then
    echo "$tool is missing: Debian's node-js-beautify has it (scripts/setup.sh)" >&2
    exit 1
  fi
done
while IFS= read -r file; do check_page_file js-beautify "$file"; done < <(git ls-files 'platform/browser/*.js' 'tests/js/*.js')
while IFS= read -r file; do check_page_file css-beautify "$file"; done < <(git ls-files 'platform/browser/*.css')

if [ $status -ne 0 ]; then
  echo "Not formatted: make format puts it right." >&2
fi
exit $status
