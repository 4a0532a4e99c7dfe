# The Debian package, made by CPack from the same install rules as
# `cmake --install` (scripts/package.sh runs it): ombrel_VERSION_amd64.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ombrel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "${OMBREL_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "${OMBREL_PUBLISHER} <${OMBREL_CONTACT}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "encode any file as UU or Base64 text and decode it back")
set(CPACK_PACKAGE_DESCRIPTION
    "Ombrel turns any file into seven-bit text and back: framed UU or framed
Base64, 45 bytes to a line, the form mail and news carry. It finds the
encoded file wherever it stands in a text, learns the format from its begin
line and writes the file back byte for byte.

This package holds the window, ombrel, and the command-line program,
ombrel-cli, built on the same codec. Files ending in .uue, .uu or .xxe open
in the window from the file manager.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${OMBREL_HOMEPAGE}")
# ombrel_1.0_amd64.deb, as Debian names its packages.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The libraries the programs need, read from the programs by dpkg-shlibdeps.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Installed into /usr through DESTDIR, so that what the install writes
# into files (the desktop entry's Exec line) names /usr, not the folder
# the package is assembled in.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The programs stripped as Debian strips them (dh_strip): without their
# symbols, and without the compiler's .comment and .note sections.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageStrip.cmake)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
include(CPack)
