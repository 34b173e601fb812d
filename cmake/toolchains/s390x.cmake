# Big-endian 64-bit IBM Z with Debian's cross compiler (g++-s390x-linux-gnu);
# programs run under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(qeutil_compiler_prefix s390x-linux-gnu)
set(qeutil_multiarch s390x-linux-gnu)
set(qeutil_emulator qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
