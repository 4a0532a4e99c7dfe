#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)

# Every test works in a temporary folder: what the work tree looks like
# now, it must look like after the tests.
tree_before=$(git status --porcelain --untracked-files=all 2>/dev/null || true)

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_WERROR=ON
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

# The Debian package, made as users are told to make it, checked by
# Debian's own tools and against the list of what it holds (installing it
# is scripts/test-packages.sh's, in a root of its own).
package_start=$SECONDS
deb=$(bash scripts/package.sh | tail -n1)
bash tests/package/check-deb.sh "$deb"
echo "Debian package: $((SECONDS - package_start)) s"

# The same tests under AddressSanitizer and UndefinedBehaviorSanitizer, and
# each fuzz target for a few seconds.
bash scripts/sanitize.sh
bash scripts/fuzz.sh 20

# The Windows programs: both built with MinGW-w64, the 64-bit tests run
# under Wine, its files compared with the Linux program's.
bash scripts/test-windows.sh

tree_after=$(git status --porcelain --untracked-files=all 2>/dev/null || true)
if [[ $tree_after != "$tree_before" ]]; then
  echo "The tests wrote into the work tree:" >&2
  diff <(echo "$tree_before") <(echo "$tree_after") | sed -n 's/^> /  /p' >&2
  exit 1
fi
