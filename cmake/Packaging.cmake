# The Debian package velmor-front-panel (scripts/package, or cpack in a build folder): whatever
# `cmake --install` installs, under /usr. Included last, so every install rule and target exists.
#
# The dependencies are named here rather than worked out by dpkg-shlibdeps at packaging time:
# the same list whatever happens to be installed on the packaging machine, readable in review.
# They follow the targets this build has (the program, the Python module); the package test
# (tests/package) holds the list to what dpkg-shlibdeps finds in the binaries, so a new library
# cannot go undeclared.

# What the README and the command-line tool's README say, beside the licence Debian wants as
# "copyright". The README's pictures and linked pages come along so its links work.
set(VELMOR_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/velmor-front-panel)
install(FILES README.md DESTINATION ${VELMOR_DOC_DIR})
install(FILES tools/velmor-cli/README.md DESTINATION ${VELMOR_DOC_DIR} RENAME velmor-cli.md)
install(FILES LICENSE DESTINATION ${VELMOR_DOC_DIR} RENAME copyright)
install(DIRECTORY docs/ DESTINATION ${VELMOR_DOC_DIR}/docs)

set(VELMOR_PACKAGE_MAINTAINER "Velmor Front Panel maintainers <velmor-front-panel@localhost>"
    CACHE STRING "The Maintainer field of the Debian package")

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
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/package)
include(CPack)
