# Run by `cmake --install`: writes ombrel.desktop with the installed
# program's full path and installs it. The path is known only now, as
# --prefix may differ from the configured prefix.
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
set(program "${bindir}/ombrel")

# Desktop entries reserve some characters: such a path is quoted, with ",
# `, $ and \ escaped inside the quotes, and the value's own backslashes and
# percent signs doubled. A plain path stays bare.
if(program MATCHES "[] \t\"'\\\\><~|&;$*?#()`[]")
  string(REPLACE "\\" "\\\\" quoted "${program}")
  string(REPLACE "\"" "\\\"" quoted "${quoted}")
  string(REPLACE "`" "\\`" quoted "${quoted}")
  string(REPLACE "$" "\\$" quoted "${quoted}")
  set(quoted "\"${quoted}\"")
  string(REPLACE "\\" "\\\\" OMBREL_EXEC "${quoted}")
else()
  set(OMBREL_EXEC "${program}")
endif()
string(REPLACE "%" "%%" OMBREL_EXEC "${OMBREL_EXEC}")

configure_file("${OMBREL_DESKTOP_TEMPLATE}"
  "${OMBREL_DESKTOP_STAGING}/ombrel.desktop" @ONLY)
file(INSTALL "${OMBREL_DESKTOP_STAGING}/ombrel.desktop"
  DESTINATION "${datadir}/applications")
