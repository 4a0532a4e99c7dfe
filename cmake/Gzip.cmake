# ombrel_install_gzipped(FILE DESTINATION): installs a file made in the
# build folder (a configured manual page, the changelog) gzipped, as
# Debian's policy and man expect. gzip -n leaves out the name and time, so
# the same text always makes the same bytes.
find_program(OMBREL_GZIP gzip REQUIRED)
function(ombrel_install_gzipped file destination)
  get_filename_component(name "${file}" NAME)
  set(packed "${file}.gz")
  add_custom_command(OUTPUT "${packed}"
    COMMAND "${OMBREL_GZIP}" -9 -n -k -f "${file}"
    DEPENDS "${file}"
    COMMENT "Compressing ${name}"
    VERBATIM)
  add_custom_target("gzip-${name}" ALL DEPENDS "${packed}")
  install(FILES "${packed}" DESTINATION "${destination}")
endfunction()
