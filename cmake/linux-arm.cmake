# Linux ARM (EABI5 hard-float, armhf) with Debian's arm-linux-gnueabihf cross toolchain.
set(CP_TRIPLET arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
