# Linux arm64 (AArch64) with Debian's aarch64-linux-gnu cross toolchain.
set(CP_TRIPLET aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
