#!/usr/bin/env bash
# Makes the Debian package dist/ombrel_VERSION_amd64.deb: the programs
# built in build-deb/ with Debian's own compiler flags (dpkg-buildflags:
# hardening, as Debian builds its packages), installed through the same
# install rules as `cmake --install`, and packed by CPack.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh >&2
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

# All of Debian's hardening (bindnow too), given on every configure: CMake
# takes CXXFLAGS and LDFLAGS from the environment only into a new cache. The
# preprocessor's flags (_FORTIFY_SOURCE) go in with the compiler's.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cmake -S . -B build-deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-deb -j "$jobs" >&2 # stdout: only the package's name
rm -rf build-deb/package
(cd build-deb && cpack -G DEB >/dev/null)

mkdir -p dist
version=$(sed -n 's/^project(Ombrel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
deb=dist/ombrel_${version}_amd64.deb
rm -f dist/ombrel_*_amd64.deb # one package in dist/: this version's
cp build-deb/package/ombrel_"${version}"_amd64.deb "$deb"
echo "$deb"
