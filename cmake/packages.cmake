# Debian packages, made by CPack from the components of cmake/install.cmake:
# libqeutil50 and libqeutil-dev, the library package named after the SONAME
# as Debian names them, and qeutil-tools, kept out of the library package so
# that library packages of two SONAMEs can be installed side by side. Only a
# build of this project itself sets CPack up: a project that adds this tree as
# a subdirectory packages itself.

set(QEUTIL_RUNTIME_PACKAGE libqeutil${PROJECT_VERSION_MAJOR})
set(QEUTIL_DEVELOPMENT_PACKAGE libqeutil-dev)
set(QEUTIL_TOOLS_PACKAGE qeutil-tools)

# Each package carries the licence as its copyright file. A plain installation
# into a prefix leaves these out: only the packages install them.
foreach(component IN ITEMS runtime development tools)
  string(TOUPPER ${component} package)
  install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${QEUTIL_${package}_PACKAGE}
          RENAME copyright COMPONENT ${component} EXCLUDE_FROM_ALL)
endforeach()

set(QEUTIL_PACKAGE_MAINTAINER "The qeutil developers <qeutil@localhost>" CACHE STRING
    "Maintainer field of the Debian packages")

set(CPACK_GENERATOR DEB)
# Checks, when cpack starts, for the programs that it needs (see the file).
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/packages_check.cmake)
set(CPACK_PACKAGE_NAME qeutil)
set(CPACK_PACKAGE_VENDOR "The qeutil developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QEUTIL_PACKAGE_MAINTAINER}")
# The staged files are installed under DESTDIR with the packages' own prefix,
# so that what the installation writes (the pkg-config file's prefix) is /usr.
set(CPACK_SET_DESTDIR ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development tools)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)

set(qeutil_package_about "\
qeutil supplies 16-byte aligned heap blocks, exact rescaling between time
bases, rational numbers, IEEE bit images of floating-point values, bounded
strings and Base64, logging, a FIFO, an AVL tree, an LZO1X decoder,
checksums, hashes, ciphers, pixel format descriptors and random sources
behind a plain C interface.")

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${QEUTIL_RUNTIME_PACKAGE})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_DESCRIPTION "\
general-purpose utility library of a multimedia framework
${qeutil_package_about}
This package holds the shared library.")
# dpkg-shlibdeps finds what the library itself needs (the C library); the
# shlibs file lets packages built against this one depend on it in turn, on
# this version or a later one of the same ABI.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${QEUTIL_DEVELOPMENT_PACKAGE})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION "\
general-purpose utility library of a multimedia framework (development files)
${qeutil_package_about}
This package holds the headers, the static library, the pkg-config file and
the CMake package.")
# The headers and the CMake package's targets describe this very build of the
# shared library.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${QEUTIL_RUNTIME_PACKAGE} (= ${PROJECT_VERSION})")

set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${QEUTIL_TOOLS_PACKAGE})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_DESCRIPTION "\
command-line tool of the qeutil library
The qeutil command prints and checks MD5 and SHA checksums, CRCs and Adler-32
checksums, encodes and decodes Base64, decompresses and tests lzop files,
rescales time stamps between time bases, finds nearest fractions, lists pixel
formats and writes a raw frame's components, or the whole frame in colour, as
images, and prints random seeds and normally distributed numbers, using the
qeutil library.")
# dpkg-shlibdeps finds the C and C++ libraries; the library of this build is in
# no installed package yet, so the dependency on it is named here, as its
# shlibs file would name it.
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${QEUTIL_RUNTIME_PACKAGE} (>= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})

include(CPack)
