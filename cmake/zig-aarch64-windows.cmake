# Cross-compiling for Windows arm64 with Zig 0.11 (clang 16, with libc++,
# libc++abi, libunwind, compiler-rt and the mingw-w64 CRT built and linked in
# statically), as tools/bootstrap installs it; resources with Debian's
# llvm-windres-14. Programs run under Debian's arm64 Wine, itself run by
# qemu-aarch64, from a sysroot that bootstrap unpacks (no binfmt_misc).
#
# Where bootstrap put them: CP_TOOLCHAINS (the environment's, else the tree's
# build/toolchains). Zig's global cache, where it builds the target's runtime
# (libc++, libunwind, the CRT) once, is beside Zig there, so that every tree
# built with that Zig shares it, a second clean build included; its local
# cache stays in this build tree.
if(NOT CP_TOOLCHAINS)
  if(DEFINED ENV{CP_TOOLCHAINS})
    set(CP_TOOLCHAINS $ENV{CP_TOOLCHAINS})
  else()
    set(CP_TOOLCHAINS ${CMAKE_SOURCE_DIR}/build/toolchains)
  endif()
endif()
# The compiler wrappers live in the main build tree; the checks that CMake
# compiles in trees of their own use the same ones.
if(NOT CP_ZIG_HOME)
  set(CP_ZIG_HOME ${CMAKE_BINARY_DIR}/zig)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CP_TOOLCHAINS CP_ZIG_HOME)

set(CP_ZIG ${CP_TOOLCHAINS}/zig-0.11.0/zig)
if(NOT EXISTS ${CP_ZIG})
  message(FATAL_ERROR "no Zig 0.11 at ${CP_ZIG}: run tools/bootstrap")
endif()

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

# zig cc/c++ for the target, with the caches here. Zig's linker takes only
# the options it knows and refuses the rest; the image version options that
# CMake passes for every Windows DLL and executable are of no use here.
foreach(lang cc c++)
  set(wrapper ${CP_ZIG_HOME}/${lang})
  set(script "#!/bin/sh
export ZIG_GLOBAL_CACHE_DIR='${CP_TOOLCHAINS}/zig-cache'
export ZIG_LOCAL_CACHE_DIR='${CP_ZIG_HOME}/local-cache'
for a in \"$@\"; do
  shift
  case $a in
    -Wl,--major-image-version,*) ;;
    *) set -- \"$@\" \"$a\" ;;
  esac
done
exec '${CP_ZIG}' ${lang} -target aarch64-windows-gnu \"$@\"
")
  set(written)
  if(EXISTS ${wrapper})
    file(READ ${wrapper} written)
  endif()
  if(NOT written STREQUAL script)
    file(WRITE ${wrapper}.new "${script}")
    file(CHMOD ${wrapper}.new PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
         GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    file(RENAME ${wrapper}.new ${wrapper})
  endif()
endforeach()
set(CMAKE_C_COMPILER ${CP_ZIG_HOME}/cc)
set(CMAKE_CXX_COMPILER ${CP_ZIG_HOME}/c++)
set(CMAKE_RC_COMPILER /usr/bin/llvm-windres-14)
set(CMAKE_RC_FLAGS_INIT "--target=aarch64-w64-mingw32 -I ${CP_TOOLCHAINS}/zig-0.11.0/lib/libc/include/any-windows-any")
set(CMAKE_OBJCOPY /usr/bin/llvm-objcopy-14)
set(CMAKE_AR /usr/bin/llvm-ar-14)
set(CMAKE_RANLIB /usr/bin/llvm-ranlib-14)

# Zig's linker writes the link time into the PE header and a debug directory
# into every image, and cannot be told not to; the module's build clears
# both after the link instead (cmake/pe_release.py).
set(CP_PE_CLEAR_STAMP ON)

# Optimised for size, each function and datum in a section of its own, so
# that --gc-sections leaves out what nothing reaches of the C++ runtime
# (which Zig builds that way too): the module is some 380 KB at -O2, against
# about 200 KB so.
#
# The printf family from the statically linked mingw-w64 CRT, not msvcrt's:
# the Windows arm64 convention passes a variadic call's arguments, and a
# va_list, otherwise than AAPCS64, and arm64 Wine's msvcrt (built for Linux,
# as a library of Unix code) takes them the AAPCS64 way, so a program that
# formats through it fails under Wine though it would run on Windows.
set(CMAKE_C_FLAGS_INIT "-ffunction-sections -fdata-sections -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-ffunction-sections -fdata-sections -D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_C_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "")
set(CMAKE_CXX_FLAGS_RELWITHDEBINFO "-Os -g -DNDEBUG" CACHE STRING "")

# The runner: arm64 Wine under qemu-aarch64, with the sysroot's libraries
# (and the C library of libc6:arm64), its prefix and temporary files in this
# build tree.
set(CP_WINE_SYSROOT ${CP_TOOLCHAINS}/wine-arm64)
set(CP_WINEPREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CP_WINE /usr/bin/env WINEPREFIX=${CP_WINEPREFIX} TMPDIR=${CMAKE_BINARY_DIR}/tmp
    LD_LIBRARY_PATH=${CP_WINE_SYSROOT}/usr/lib/aarch64-linux-gnu:${CP_WINE_SYSROOT}/lib/aarch64-linux-gnu
    /usr/bin/qemu-aarch64 ${CP_WINE_SYSROOT}/usr/lib/wine/wine64)
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/tmp)

set(CMAKE_FIND_ROOT_PATH ${CP_TOOLCHAINS}/zig-0.11.0/lib/libc)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
