# Installation.
#
# Three components: `runtime` holds what a program that uses the library needs
# (the shared library and its SONAME link), `development` what is needed to
# build against it (headers, the static library, the link-time .so link, the
# pkg-config file and the CMake package), `tools` the command-line tool.
# cmake/packages.cmake makes a Debian package of each.

include(CMakePackageConfigHelpers)

set(QEUTIL_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/qeutil)

# On Windows the DLL goes beside the programs (bin) and its import library to lib.
install(TARGETS qeutil EXPORT qeutilTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(TARGETS qeutil_static EXPORT qeutilTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
# The C headers and, beside them, the header-only C++ interface.
install(DIRECTORY include/qeutil DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development
        FILES_MATCHING PATTERN "*.h" PATTERN "*.hpp")
# The targets that add the C++ interface's C++20 requirement (see the
# top-level CMakeLists.txt): qeutil::cxx and qeutil::cxx_static.
install(TARGETS qeutil_cxx qeutil_cxx_static EXPORT qeutilTargets COMPONENT development)
if(TARGET qeutil_cli)
  install(TARGETS qeutil_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
endif()

# --- CMake package ---------------------------------------------------------------

install(EXPORT qeutilTargets NAMESPACE qeutil:: DESTINATION ${QEUTIL_CMAKE_PACKAGE_DIR}
        COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/qeutilConfig.cmake.in
                              ${PROJECT_BINARY_DIR}/qeutilConfig.cmake
                              INSTALL_DESTINATION ${QEUTIL_CMAKE_PACKAGE_DIR})
# Every release with the same major version keeps the ABI of the ones before it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/qeutilConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/qeutilConfig.cmake ${PROJECT_BINARY_DIR}/qeutilConfigVersion.cmake
        DESTINATION ${QEUTIL_CMAKE_PACKAGE_DIR} COMPONENT development)

# --- pkg-config file ---------------------------------------------------------------

# The file names the prefix of the installation, which is known only when
# installing (`cmake --install --prefix`, or /usr inside the packages); the
# directories below it are fixed now. Each installation writes its own copy
# in a folder of its own before installing it: cpack and cmake --install of
# one build may run at once, and one shared file would hand one the other's
# prefix.
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${kind}}")
    set(qeutil_pc_${kind} "${CMAKE_INSTALL_${kind}}")
  else()
    set(qeutil_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${kind}}")
  endif()
endforeach()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(qeutil_pc_destination "${CMAKE_INSTALL_LIBDIR}/pkgconfig")
else()
  set(qeutil_pc_destination "\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig")
endif()
# A fully static link needs what the library itself links: libm, or on
# Windows the system's random generator, and there the headers' static form
# (on a line of its own; the bracket argument below drops the newline that
# follows its opening, not the value's own).
if(WIN32)
  set(qeutil_pc_libs_private "-lbcrypt")
  set(qeutil_pc_cflags_private "\nCflags.private: -DQEUTIL_STATIC")
else()
  set(qeutil_pc_libs_private "-lm")
  set(qeutil_pc_cflags_private "")
endif()
install(CODE "
  set(QEUTIL_PC_LIBS_PRIVATE [[${qeutil_pc_libs_private}]])
  set(QEUTIL_PC_CFLAGS_PRIVATE [[
${qeutil_pc_cflags_private}]])
  set(QEUTIL_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
  set(QEUTIL_PC_LIBDIR [[${qeutil_pc_LIBDIR}]])
  set(QEUTIL_PC_INCLUDEDIR [[${qeutil_pc_INCLUDEDIR}]])
  set(QEUTIL_PC_VERSION [[${PROJECT_VERSION}]])
  string(RANDOM LENGTH 16 qeutil_pc_name)
  set(qeutil_pc_stages [[${PROJECT_BINARY_DIR}/pkgconfig-stage]])
  set(qeutil_pc_stage \"\${qeutil_pc_stages}/\${qeutil_pc_name}\")
  configure_file([[${CMAKE_CURRENT_LIST_DIR}/qeutil.pc.in]] \"\${qeutil_pc_stage}/qeutil.pc\" @ONLY)
  file(INSTALL DESTINATION \"${qeutil_pc_destination}\" TYPE FILE FILES \"\${qeutil_pc_stage}/qeutil.pc\")
  file(REMOVE_RECURSE \"\${qeutil_pc_stage}\")
  " COMPONENT development)
