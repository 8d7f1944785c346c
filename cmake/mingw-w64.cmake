# Cross-compiling for Windows with mingw-w64 (posix thread variant), for the
# target that CP_TARGET names (a preset sets it): its row in
# packaging/targets.json gives the triplet (i686-w64-mingw32,
# x86_64-w64-mingw32) and the processor.
if(NOT CP_TARGET)
  message(FATAL_ERROR "set CP_TARGET (a preset does)")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CP_TARGET)
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
cp_target_get(CP_TRIPLET ${CP_TARGET} toolchain triplet)
cp_target_get(processor ${CP_TARGET} toolchain processor)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${processor})
set(CMAKE_C_COMPILER ${CP_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${CP_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${CP_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${CP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
