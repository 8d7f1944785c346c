# Linux X86 (32-bit x86) with Debian's i686-linux-gnu cross toolchain.
set(CP_TRIPLET i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
