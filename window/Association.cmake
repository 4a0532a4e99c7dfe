# The shell association and the window's system menu, as a library the
# window links, and the install rules for the desktop entry and the icon.
# Included by window/CMakeLists.txt, and by the association tests when the
# window is not built.
include_guard(GLOBAL)

find_package(Qt6 REQUIRED COMPONENTS Core Widgets)

set(OMBREL_ASSOCIATION_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(ombrel_association STATIC
  ${OMBREL_ASSOCIATION_DIR}/Association.cpp
  ${OMBREL_ASSOCIATION_DIR}/DesktopFiles.cpp
  ${OMBREL_ASSOCIATION_DIR}/Registry.cpp
  ${OMBREL_ASSOCIATION_DIR}/RegistryHive.cpp
  ${OMBREL_ASSOCIATION_DIR}/SysMenu.cpp
  ${OMBREL_ASSOCIATION_DIR}/SysMenu.h
)
set_target_properties(ombrel_association PROPERTIES AUTOMOC ON)
target_include_directories(ombrel_association PUBLIC ${OMBREL_ASSOCIATION_DIR})
target_link_libraries(ombrel_association
  PUBLIC ombrel_codec Qt6::Core Qt6::Widgets
  PRIVATE ombrel_warnings)

# Install: the desktop entry, written at install time so that its Exec line
# names the program where it was really installed (--prefix, DESTDIR). Its
# icon, "ombrel", is the main icon the window installs.
set(OMBREL_RESOURCES_DIR ${CMAKE_SOURCE_DIR}/resources)
install(CODE "
  set(OMBREL_DESKTOP_TEMPLATE \"${OMBREL_RESOURCES_DIR}/ombrel.desktop.in\")
  set(OMBREL_DESKTOP_STAGING \"${CMAKE_BINARY_DIR}/install-staging\")
  set(OMBREL_INSTALL_BINDIR \"${CMAKE_INSTALL_BINDIR}\")
  set(OMBREL_INSTALL_DATADIR \"${CMAKE_INSTALL_DATADIR}\")
")
install(SCRIPT ${OMBREL_RESOURCES_DIR}/InstallDesktopEntry.cmake)
