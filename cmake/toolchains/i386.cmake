# 32-bit x86 with Debian's cross compiler (g++-i686-linux-gnu); the host runs
# the programs with its 32-bit C library (libc6-i386, lib32stdc++6).
set(CMAKE_SYSTEM_PROCESSOR i686)
set(qeutil_compiler_prefix i686-linux-gnu)
set(qeutil_multiarch i386-linux-gnu)
set(qeutil_emulator "")
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
