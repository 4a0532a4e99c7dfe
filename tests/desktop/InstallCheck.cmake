cmake_minimum_required(VERSION 3.25)
# Installs the build into a temporary prefix (with a blank in its name) and
# checks that the programs, their manual pages (gzipped), the desktop entry,
# the MIME types file, the icons and the AppStream data land in the standard
# places, the entry's Exec naming the installed program, and that the pages
# format without a warning. (tests/package/check-deb.sh checks the same
# install rules' Debian package in depth.)
# -DBUILD_DIR=... -DWORK_DIR=... -DPROGRAMS=ombrel-cli;ombrel
set(prefix "${WORK_DIR}/install prefix")
file(REMOVE_RECURSE "${WORK_DIR}")
execute_process(COMMAND ${CMAKE_COMMAND} --install "${BUILD_DIR}" --prefix "${prefix}"
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${output}")
endif()
find_program(GROFF groff REQUIRED)
find_program(GZIP gzip REQUIRED)
foreach(program IN LISTS PROGRAMS)
  if(NOT EXISTS "${prefix}/bin/${program}")
    message(FATAL_ERROR "bin/${program} not installed")
  endif()
  set(packed "${prefix}/share/man/man1/${program}.1.gz")
  if(NOT EXISTS "${packed}")
    message(FATAL_ERROR "share/man/man1/${program}.1.gz not installed")
  endif()
  set(page "${WORK_DIR}/${program}.1")
  execute_process(COMMAND ${GZIP} -dc "${packed}" OUTPUT_FILE "${page}" RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${program}.1.gz is not gzip")
  endif()
  file(READ "${page}" text)
  if(text MATCHES "@[A-Z_]+@")
    message(FATAL_ERROR "${program}.1 holds an unconfigured ${CMAKE_MATCH_0}")
  endif()
  execute_process(COMMAND ${GROFF} -man -ww -z "${page}"
    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT result EQUAL 0 OR NOT output STREQUAL "")
    message(FATAL_ERROR "${program}.1 does not format cleanly:\n${output}")
  endif()
endforeach()
set(entry "${prefix}/share/applications/ombrel.desktop")
set(files "${entry}" "${prefix}/share/mime/packages/ombrel.xml"
          "${prefix}/share/doc/ombrel/copyright")
if("ombrel" IN_LIST PROGRAMS) # the window's icon and AppStream data
  foreach(size 16 22 24 32 48 64 128 256)
    list(APPEND files "${prefix}/share/icons/hicolor/${size}x${size}/apps/ombrel.png")
  endforeach()
  list(APPEND files "${prefix}/share/icons/hicolor/scalable/apps/ombrel.svg"
                    "${prefix}/share/metainfo/org.example.ombrel.metainfo.xml")
endif()
foreach(file IN LISTS files)
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "${file} not installed")
  endif()
endforeach()
file(READ "${entry}" text)
foreach(line "Exec=\"${prefix}/bin/ombrel\" %f" "MimeType=text/x-uuencode;text/x-ombrel-base64;"
             "Icon=ombrel")
  string(FIND "${text}" "\n${line}\n" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no line ${line} in:\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK_DIR}")
