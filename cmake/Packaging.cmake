# The Debian package velmor-front-panel (scripts/package, or cpack in a build folder): whatever
# `cmake --install` installs, under /usr. Included last, so every install rule and target exists.
#
# The dependencies are named here rather than worked out by dpkg-shlibdeps at packaging time:
# the same list whatever happens to be installed on the packaging machine, readable in review.
# They follow the targets this build has (the program, the Python module); the package test
# (tests/package) holds the list to what dpkg-shlibdeps finds in the binaries, so a new library
# cannot go undeclared.

# A build tree configured before still holds the old default at localhost, which Debian rejects;
# that default (not an address someone chose) gives way.
if(VELMOR_PACKAGE_MAINTAINER STREQUAL
   "Velmor Front Panel maintainers <velmor-front-panel@localhost>")
  unset(VELMOR_PACKAGE_MAINTAINER CACHE)
endif()
set(VELMOR_PACKAGE_MAINTAINER "Velmor Front Panel maintainers <velmor-front-panel@velmor.example>"
    CACHE STRING "The Maintainer field of the Debian package and its changelog")

# What the READMEs say, beside the copyright Debian wants. The README's pictures and linked pages
# come along; its links to the other READMEs are turned to where those are installed
# (InstalledReadme.cmake), the Python README keeps its place beside its examples.
set(VELMOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velmor-front-panel)
set(velmor_doc_build ${PROJECT_BINARY_DIR}/doc)
add_custom_command(OUTPUT ${velmor_doc_build}/README.md
  COMMAND ${CMAKE_COMMAND} -DIN=${PROJECT_SOURCE_DIR}/README.md -DOUT=${velmor_doc_build}/README.md
          -P ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  DEPENDS ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/cmake/InstalledReadme.cmake
  COMMENT "Pointing the installed README's links at the installed files"
  VERBATIM)
set(velmor_doc_files ${velmor_doc_build}/README.md)

# The Debian changelog, dated by the commit it is built from (or SOURCE_DATE_EPOCH, or now),
# gzipped without a time stamp as Debian ships it. The version has no Debian revision (the
# package is built here from its own source, a native package), so Debian names the file
# changelog.gz, not changelog.Debian.gz.
find_package(Git QUIET)
set(velmor_changelog_date "")
if(GIT_FOUND AND NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND ${GIT_EXECUTABLE} log -1 --format=%cD
                  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
                  OUTPUT_VARIABLE velmor_changelog_date OUTPUT_STRIP_TRAILING_WHITESPACE
                  ERROR_QUIET)
endif()
if(NOT velmor_changelog_date)
  string(TIMESTAMP velmor_changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
endif()
configure_file(cmake/debian/changelog.in ${velmor_doc_build}/changelog @ONLY)
find_program(VELMOR_GZIP gzip)
if(VELMOR_GZIP)
  add_custom_command(OUTPUT ${velmor_doc_build}/changelog.gz
    COMMAND ${VELMOR_GZIP} -9nkf ${velmor_doc_build}/changelog
    DEPENDS ${velmor_doc_build}/changelog
    VERBATIM)
  list(APPEND velmor_doc_files ${velmor_doc_build}/changelog.gz)
else()
  message(STATUS "gzip not found: the package will have no changelog")
endif()
add_custom_target(velmor-doc ALL DEPENDS ${velmor_doc_files})

install(FILES ${velmor_doc_files} DESTINATION ${VELMOR_DOC_DIR})
install(FILES tools/velmor-cli/README.md DESTINATION ${VELMOR_DOC_DIR} RENAME velmor-cli.md)
install(FILES tools/velmor-sim/README.md DESTINATION ${VELMOR_DOC_DIR} RENAME velmor-sim.md)
install(FILES cmake/debian/copyright DESTINATION ${VELMOR_DOC_DIR})
install(DIRECTORY docs/ DESTINATION ${VELMOR_DOC_DIR}/docs)
if(TARGET velmor)
  install(FILES python/README.md DESTINATION ${VELMOR_DOC_DIR}/python)
  install(DIRECTORY python/examples DESTINATION ${VELMOR_DOC_DIR}/python
          FILES_MATCHING PATTERN "*.py")
endif()

# A stripped install (the package's, or cmake --install --strip) also drops the compiler's
# .comment and .note sections, as dh_strip does: they only name the toolchain. Last of all
# install rules, so every installed ELF file is in the manifest by now.
install(CODE "set(velmor_objcopy \"${CMAKE_OBJCOPY}\")")
install(CODE [[
  if(CMAKE_INSTALL_DO_STRIP AND velmor_objcopy)
    foreach(f IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
      set(installed "$ENV{DESTDIR}${f}") # the manifest names the paths without DESTDIR
      if(NOT IS_SYMLINK "${installed}" AND EXISTS "${installed}")
        file(READ "${installed}" magic LIMIT 4 HEX)
        if(magic STREQUAL "7f454c46")
          execute_process(COMMAND "${velmor_objcopy}" --remove-section=.comment
                                  --remove-section=.note "${installed}" RESULT_VARIABLE r)
          if(NOT r EQUAL 0)
            message(FATAL_ERROR "objcopy failed on ${installed}")
          endif()
        endif()
      endif()
    endforeach()
  endif()
]])

# Debian 12's names. Qt at the version the build asks for; the C and C++ run-time at what the
# bookworm toolchain's binaries need.
set(velmor_depends
    "libc6 (>= 2.34)"
    "libgcc-s1 (>= 3.0)"
    "libstdc++6 (>= 12)"
    "libqt5core5a (>= 5.15.1)"
    "libqt5network5 (>= 5.15.1)")
if(TARGET velmor-front-panel)
  list(APPEND velmor_depends
       "libqt5gui5 (>= 5.15.1) | libqt5gui5-gles (>= 5.15.1)"
       "libqt5widgets5 (>= 5.15.1)"
       "libqt5svg5 (>= 5.15.1)"
       "libqcustomplot2.1 (>= 2.1.0)")
endif()
if(TARGET velmor)
  # An extension module is built for one interpreter version (its file name says which).
  if(DEFINED Python_VERSION_MAJOR AND DEFINED Python_VERSION_MINOR)
    math(EXPR velmor_python_next "${Python_VERSION_MINOR} + 1")
    list(APPEND velmor_depends
         "python3 (>= ${Python_VERSION_MAJOR}.${Python_VERSION_MINOR}~)"
         "python3 (<< ${Python_VERSION_MAJOR}.${velmor_python_next})")
  else()
    list(APPEND velmor_depends "python3")
  endif()
endif()
list(JOIN velmor_depends ", " CPACK_DEBIAN_PACKAGE_DEPENDS)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmor-front-panel)
set(CPACK_PACKAGE_VENDOR Velmor)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "control program for the Velmor Q410 source-measure instrument")
# The long description; CPack puts the summary on the Description line above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Velmor Front Panel controls the Velmor Q410 bench source-measure instrument
over USB serial or TCP: a virtual front panel, live plots, logged readings
and IV sweeps. Also: velmor-cli, a command-line tool for scripted and
headless measurements; velmor-sim, a simulated instrument; and, when built,
the Python module velmor.")
set(CPACK_PACKAGE_CONTACT "${VELMOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${VELMOR_PACKAGE_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # velmor-front-panel_<version>_<arch>.deb
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Packages ship stripped binaries; the build tree keeps its symbols.
set(CPACK_STRIP_FILES ON)
# The install runs with the real prefix (/usr) under a DESTDIR, so rules that ask where things
# go for a prefix (the Python module's) answer for /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX ${CPACK_PACKAGING_INSTALL_PREFIX})
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
