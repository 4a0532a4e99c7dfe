# 32-bit Windows programs with Debian's MinGW-w64. Their tests are built but
# not run here: Debian's wine64 runs 64-bit programs only.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(OMBREL_MINGW_TRIPLET i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
