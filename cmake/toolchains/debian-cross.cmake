# Shared by the toolchain files beside it, which set `qeutil_compiler_prefix`
# (the cross compiler's name before -gcc), `qeutil_multiarch` (Debian's name for
# the target's library folders) and `qeutil_emulator` (the qemu-user program
# that runs the target's programs, empty for a target the host runs itself).
#
# The target's libraries come from Debian's multiarch folders (packages
# installed as NAME:ARCH), or, when QEUTIL_TARGET_SYSROOT names a folder into
# which the target's packages were unpacked (scripts/setup-targets.sh does so),
# from that folder only. For example:
#
#   cmake -S . -B build/s390x -DQEUTIL_TESTS=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/s390x.cmake -DQEUTIL_TARGET_SYSROOT=$PWD/build/sysroots/s390x
#   cmake --build build/s390x && ctest --test-dir build/s390x
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${qeutil_compiler_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${qeutil_compiler_prefix}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${qeutil_multiarch})
# Tests that an emulated processor would take minutes for scale down or skip.
if(qeutil_emulator)
  set(QEUTIL_EMULATED_TARGET ON)
endif()

if(NOT QEUTIL_TARGET_SYSROOT AND DEFINED ENV{QEUTIL_TARGET_SYSROOT})
  set(QEUTIL_TARGET_SYSROOT $ENV{QEUTIL_TARGET_SYSROOT} CACHE PATH
      "Folder into which the target's packages were unpacked (empty: Debian's multiarch folders)")
endif()
# The checks that CMake compiles in scratch projects see the same libraries.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEUTIL_TARGET_SYSROOT)

if(QEUTIL_TARGET_SYSROOT)
  set(root ${QEUTIL_TARGET_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH ${root})
  set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
  set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
  set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
  # Headers that differ between targets (OpenSSL's configuration) live in a
  # folder of the target's own, which the cross compiler does not search.
  set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${root}/usr/include/${qeutil_multiarch})
  set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${root}/usr/include/${qeutil_multiarch})
  # Libraries that the linked ones need in turn are looked up there too.
  set(CMAKE_EXE_LINKER_FLAGS_INIT
      "-Wl,-rpath-link,${root}/usr/lib/${qeutil_multiarch}:${root}/lib/${qeutil_multiarch}")
  # Programs find them there when they run, also those that the host runs
  # itself (a library's run-time name may live in /lib, its link in /usr/lib).
  set(CMAKE_BUILD_RPATH ${root}/lib/${qeutil_multiarch} ${root}/usr/lib/${qeutil_multiarch})
  set(ENV{PKG_CONFIG_SYSROOT_DIR} ${root})
  set(ENV{PKG_CONFIG_LIBDIR} ${root}/usr/lib/${qeutil_multiarch}/pkgconfig:${root}/usr/share/pkgconfig)
  if(qeutil_emulator)
    # The loader and the C library of the unpacked tree, never those of the
    # cross compiler's folder (/usr/<triple>), which are a different build.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${qeutil_emulator} -L ${root})
  else()
    # The host runs the programs itself, so OpenSSL would look for its
    # loadable modules (the legacy ciphers, DES among them) in the host's
    # folder; it is told where the target's are.
    set(CMAKE_CROSSCOMPILING_EMULATOR env OPENSSL_MODULES=${root}/usr/lib/${qeutil_multiarch}/ossl-modules)
  endif()
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${qeutil_multiarch}/pkgconfig:/usr/share/pkgconfig)
  if(qeutil_emulator)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${qeutil_emulator})
  endif()
endif()
