# Cross-compiling for another Linux target with Debian's cross toolchain, for
# the target that CP_TARGET names (a preset sets it): its row in
# packaging/targets.json gives the triplet (i686-linux-gnu,
# arm-linux-gnueabihf, aarch64-linux-gnu) and the processor. How its programs
# run (natively, or under qemu-user with the target's libraries from
# /usr/<triplet>) follows from the row's runner, in the top CMakeLists.txt.
if(NOT CP_TARGET)
  message(FATAL_ERROR "set CP_TARGET (a preset does)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CP_TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
cp_target_get(CP_TRIPLET ${CP_TARGET} toolchain triplet)
cp_target_get(processor ${CP_TARGET} toolchain processor)

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
if(processor MATCHES "^arm")
  # GCC notes that GCC 7.1 changed how some arguments are passed on ARM; every
  # part is built with this one compiler, so the notes are only noise.
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
endif()
set(CMAKE_C_COMPILER ${CP_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CP_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
