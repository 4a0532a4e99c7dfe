#!/usr/bin/env bash
# The Windows stage of the tests: builds both Windows targets, runs the
# 64-bit tests under Wine (the 32-bit ones are built, not run: Debian's
# wine64 runs 64-bit programs only), then checks that ombrel-cli.exe writes
# the same files and says the same as the Linux program in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

start=$SECONDS
bash scripts/build-windows.sh --no-zip

# One Wine prefix in the build folder and one server kept alive for the
# whole run, so that each test program starts warm; stopped on any exit so
# that nothing outlives the run.
export WINEPREFIX=$PWD/build-win64/wine WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
wine=/usr/lib/wine/wine64
wineserver=/usr/lib/wine/wineserver
trap '"$wineserver" -k 2>/dev/null || true' EXIT
mkdir -p "$WINEPREFIX"
"$wineserver" -p </dev/null >/dev/null 2>&1
"$wine" wineboot -i >/dev/null 2>&1   # makes the prefix on the first run

ctest --test-dir build-win64 --output-on-failure -j 2
if [[ -x build/ombrel-cli ]]; then
  bash scripts/windows-parity.sh build/ombrel-cli build-win64/ombrel-cli.exe
else
  echo "no build/ombrel-cli (scripts/test.sh builds it): the comparison is left out"
fi

"$wineserver" -k 2>/dev/null || true
"$wineserver" -w
echo "Windows stage: $((SECONDS - start)) s"
