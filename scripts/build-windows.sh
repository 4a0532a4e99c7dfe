#!/usr/bin/env bash
# Builds the Windows programs (the window ombrel.exe and ombrel-cli.exe)
# with MinGW-w64, 64-bit in build-win64/ and 32-bit in build-win32/, and the
# setup program of each with NSIS (build-winNN/ombrel-VERSION-winNN-setup.exe),
# then puts the setups in dist/ and packs each build's programs with the
# README into dist/ombrel-VERSION-win64.zip and dist/ombrel-VERSION-win32.zip.
# --no-zip: build only, programs and setups, nothing in dist/ (the test
# script uses that).
set -euo pipefail
cd "$(dirname "$0")/.."

zip=yes
[[ ${1:-} == --no-zip ]] && zip=no
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

for pair in win64:x86_64 win32:i686; do
  name=${pair%%:*} arch=${pair#*:}
  cmake -S . -B "build-$name" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOMBREL_WERROR=ON --no-warn-unused-cli \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-$arch.cmake" >/dev/null
  cmake --build "build-$name" -j "$jobs"
  cmake --build "build-$name" --target setup
done

[[ $zip == yes ]] || exit 0
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mkdir -p dist
for name in win64 win32; do
  cp "build-$name/ombrel-$version-$name-setup.exe" dist/
  echo "dist/ombrel-$version-$name-setup.exe"
done
for pair in win64:x86_64 win32:i686; do
  name=${pair%%:*} arch=${pair#*:}
  stage=$(mktemp -d)
  folder="$stage/ombrel-$version-$name"
  mkdir -p "$folder"
  for program in ombrel ombrel-cli; do
    "$arch-w64-mingw32-strip" -o "$folder/$program.exe" "build-$name/$program.exe"
  done
  cp README.md "$folder/README.md"
  rm -f "dist/ombrel-$version-$name.zip"
  python3 -c 'import shutil,sys; shutil.make_archive(sys.argv[1], "zip", sys.argv[2], sys.argv[3])' \
    "dist/ombrel-$version-$name" "$stage" "ombrel-$version-$name"
  rm -rf "$stage"
  echo "dist/ombrel-$version-$name.zip"
done
