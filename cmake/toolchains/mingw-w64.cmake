# 64-bit Windows with Debian's MinGW-w64 cross compiler
# (g++-mingw-w64-x86-64-posix); programs run under Wine's wine64.
#
# The test suite's libraries (GoogleTest, OpenSSL, nettle, liblzo2), which
# Debian does not package for Windows, are built from Debian's sources with
# this compiler by scripts/setup-targets.sh into one folder, passed as
# QEUTIL_TARGET_SYSROOT (zlib comes from Debian's libz-mingw-w64-dev):
#
#   scripts/setup-targets.sh
#   cmake -S . -B build/mingw-w64 -DQEUTIL_TESTS=ON \
#     -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-w64.cmake -DQEUTIL_TARGET_SYSROOT=$PWD/build/sysroots/windows
#   cmake --build build/mingw-w64 && ctest --test-dir build/mingw-w64
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(qeutil_mingw_triple x86_64-w64-mingw32)
# The POSIX-thread flavour, the one that has std::thread for the tests.
set(CMAKE_C_COMPILER ${qeutil_mingw_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${qeutil_mingw_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${qeutil_mingw_triple}-windres)

if(NOT QEUTIL_TARGET_SYSROOT AND DEFINED ENV{QEUTIL_TARGET_SYSROOT})
  set(QEUTIL_TARGET_SYSROOT $ENV{QEUTIL_TARGET_SYSROOT} CACHE PATH
      "Folder holding the test libraries built for Windows (empty: the cross compiler's own folder only)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEUTIL_TARGET_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${qeutil_mingw_triple} ${QEUTIL_TARGET_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(QEUTIL_TARGET_SYSROOT)
  set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
  set(ENV{PKG_CONFIG_LIBDIR} ${QEUTIL_TARGET_SYSROOT}/lib/pkgconfig)
else()
  set(ENV{PKG_CONFIG_LIBDIR} /usr/${qeutil_mingw_triple}/lib/pkgconfig)
endif()

# Programs carry the C++ run time, libgcc and the thread library (and zlib)
# statically, so that the only DLL they need beside the system's is the
# library's own, which stands beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)

# Debian keeps the 64-bit loader beside Wine's libraries; the `wine` package's
# launcher scripts are not needed. The prefix (Wine's C: drive and registry)
# lives in the build tree, and Wine's own diagnostics stay quiet so that a
# test's output is the program's.
find_program(QEUTIL_WINE64 wine64 HINTS /usr/lib/wine /usr/lib64/wine)
find_program(QEUTIL_WINESERVER NAMES wineserver64 wineserver HINTS /usr/lib/wine /usr/lib64/wine)
if(QEUTIL_WINE64)
  set(QEUTIL_WINEPREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${QEUTIL_WINEPREFIX} WINEDEBUG=-all ${QEUTIL_WINE64})
endif()
