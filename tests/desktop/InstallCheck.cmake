cmake_minimum_required(VERSION 3.25)
# Installs the build into a temporary prefix (with a blank in its name) and
# checks that the programs, the desktop entry and the icon land in the
# standard places, the entry's Exec naming the installed program.
# -DBUILD_DIR=... -DWORK_DIR=... -DPROGRAMS=ombrel-cli;ombrel
set(prefix "${WORK_DIR}/install prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${prefix}/bin/${program}")
    message(FATAL_ERROR "bin/${program} not installed")
  endif()
endforeach()
set(entry "${prefix}/share/applications/ombrel.desktop")
set(files "${entry}")
if("ombrel" IN_LIST PROGRAMS) # the window installs the main icon
  list(APPEND files "${prefix}/share/icons/hicolor/32x32/apps/ombrel.xpm"
                    "${prefix}/share/icons/hicolor/16x16/apps/ombrel.xpm")
endif()
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} not installed")
  endif()
endforeach()
file(READ "${entry}" text)
foreach(line "Exec=\"${prefix}/bin/ombrel\" %f" "MimeType=text/x-uuencode;" "Icon=ombrel")
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line ${line} in:\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
