# Run by `cmake --install`: writes ombrel.desktop with the installed
# program's full path and installs it. The path is known only now, as
# --prefix may differ from the configured prefix. The text comes from
# ombrel-desktop-entry, the code the window's menu command uses too.
if(IS_ABSOLUTE "${OMBREL_INSTALL_BINDIR}")
  set(bindir "${OMBREL_INSTALL_BINDIR}")
else()
  set(bindir "${CMAKE_INSTALL_PREFIX}/${OMBREL_INSTALL_BINDIR}")
endif()
if(IS_ABSOLUTE "${OMBREL_INSTALL_DATADIR}")
  set(datadir "${OMBREL_INSTALL_DATADIR}")
else()
  set(datadir "${CMAKE_INSTALL_PREFIX}/${OMBREL_INSTALL_DATADIR}")
endif()

set(entry "${OMBREL_DESKTOP_STAGING}/ombrel.desktop")
execute_process(COMMAND "${OMBREL_DESKTOP_ENTRY_TOOL}" "${bindir}/ombrel" "${entry}"
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "ombrel-desktop-entry could not write ${entry}")
endif()
file(INSTALL "${entry}" DESTINATION "${datadir}/applications")
