#!/usr/bin/env bash
# Installs the Debian packages that building and testing Ombrel need, only
# when one is missing (apt-get needs root).
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  zlib1g-dev libz-mingw-w64-dev                     # CRC-32, on Linux and in the Windows programs
  qt6-base-dev qt6-base-dev-tools libgl1-mesa-dev   # the window
  fonts-dejavu-core fonts-dejavu-extra              # its font, DejaVu Sans Condensed
  libgtest-dev libgmock-dev libbenchmark-dev        # tests and benchmarks
  sharutils python3 coreutils e2fsprogs             # peers and tools the tests call
  uudeview                                          # the peer of the formats' tests and benchmarks
  mpack                                             # munpack, the mail benchmark's peer
  strace                                            # the order of flushes and renames
  time openssl hyperfine                            # the benchmark script
  groff-base                                        # the manual pages' check
  xvfb xauth xdg-utils shared-mime-info             # the desktop association
  clang libclang-rt-14-dev                          # fuzzing and sanitizers
  googletest                                        # its source, built for Windows
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix  # the Windows programs
  wine64 fonts-wine                                 # their tests; Wine's own fonts (Tahoma, Marlett)
  fonts-liberation fonts-urw-base35 gsfonts         # the fonts an ordinary desktop brings: the
  fonts-droid-fallback fonts-noto-mono xfonts-base  #   window's tests run with them too
  xdotool                                           # the Windows window's screenshots
  dpkg-dev lintian desktop-file-utils appstream     # the Debian package and its checks
  mmdebstrap                                        # a clean root to install it in
  nsis                                              # the Windows setup programs
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$p")
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
