# Manual pages of the three programs, written by help2man from each freshly built program's
# --help and --version, so they never drift from the options the program takes. Installed gzipped
# (-n: no name or time stamp, so the same program gives the same file). Without help2man the
# pages are left out, with a note; nothing else depends on them.
find_program(VELMOR_HELP2MAN help2man)
find_program(VELMOR_GZIP gzip)
if(NOT VELMOR_HELP2MAN OR NOT VELMOR_GZIP)
  message(STATUS "help2man or gzip not found: building no manual pages")
  return()
endif()

set(velmor_man_pages)
set(velmor_man_dir ${PROJECT_BINARY_DIR}/man)
function(velmor_man_page target summary)
  if(NOT TARGET ${target})
    return()
  endif()
  set(page ${velmor_man_dir}/${target}.1)
  # offscreen: the window program parses its options in a QApplication on some paths; no
  # display is needed to print help. LC_ALL=C: the page is English whatever the builder's locale.
  add_custom_command(OUTPUT ${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${velmor_man_dir}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANGUAGE=
            ${VELMOR_HELP2MAN} --no-info --no-discard-stderr --name=${summary}
            --section=1 --source=Velmor
            --include=${PROJECT_SOURCE_DIR}/cmake/see-also.h2m --output=${page} $<TARGET_FILE:${target}>
    COMMAND ${VELMOR_GZIP} -9nf ${page}
    DEPENDS ${target} ${PROJECT_SOURCE_DIR}/cmake/see-also.h2m
    COMMENT "Writing the manual page of ${target}"
    VERBATIM)
  set(velmor_man_pages ${velmor_man_pages} ${page}.gz PARENT_SCOPE)
endfunction()

velmor_man_page(velmor-front-panel "control program for the Velmor Q410 source-measure instrument")
velmor_man_page(velmor-cli "command-line control of the Velmor Q410 source-measure instrument")
velmor_man_page(velmor-sim "simulated Velmor Q410 source-measure instrument")

add_custom_target(velmor-man ALL DEPENDS ${velmor_man_pages})
install(FILES ${velmor_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
