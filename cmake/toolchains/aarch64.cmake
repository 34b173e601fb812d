# 64-bit Arm with Debian's cross compiler (g++-aarch64-linux-gnu); programs run
# under qemu-user.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(qeutil_compiler_prefix aarch64-linux-gnu)
set(qeutil_multiarch aarch64-linux-gnu)
set(qeutil_emulator qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
