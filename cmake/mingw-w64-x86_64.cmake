# 64-bit Windows programs with Debian's MinGW-w64; ctest runs the tests
# under Wine (Debian's wine64 puts its loader off the PATH).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(OMBREL_MINGW_TRIPLET x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
