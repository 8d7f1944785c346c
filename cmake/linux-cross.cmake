# Cross-compiling for another Linux target with Debian's cross toolchain for
# CP_TRIPLET (i686-linux-gnu, arm-linux-gnueabihf, aarch64-linux-gnu). Its
# programs run under qemu-user with the target's libraries from /usr/<triplet>,
# except 32-bit x86, which runs natively with Debian's i386 libraries. The
# cross C library has no iconv modules, which the test host's conversions use:
# they come from the target's own libc6 (Debian multiarch), by GCONV_PATH. The
# libraries themselves stay the cross toolchain's, which LD_LIBRARY_PATH puts
# before the multiarch ones that the system's loader cache names.
if(NOT CP_TRIPLET)
  message(FATAL_ERROR "set CP_TRIPLET (a preset does)")
endif()
set(CMAKE_SYSTEM_NAME Linux)
if(CP_TRIPLET STREQUAL "i686-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR i686)
elseif(CP_TRIPLET STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  # GCC notes that GCC 7.1 changed how some arguments are passed on ARM; every
  # part is built with this one compiler, so the notes are only noise.
  set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env GCONV_PATH=/usr/lib/arm-linux-gnueabihf/gconv
      LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib /usr/bin/qemu-arm -L /usr/arm-linux-gnueabihf)
elseif(CP_TRIPLET STREQUAL "aarch64-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR aarch64)
  set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/env GCONV_PATH=/usr/lib/aarch64-linux-gnu/gconv
      LD_LIBRARY_PATH=/usr/aarch64-linux-gnu/lib /usr/bin/qemu-aarch64 -L /usr/aarch64-linux-gnu)
else()
  message(FATAL_ERROR "no cross toolchain for ${CP_TRIPLET}")
endif()
set(CMAKE_C_COMPILER ${CP_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CP_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${CP_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
