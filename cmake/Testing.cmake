# GoogleTest: Debian's package natively, built from its source when cross-compiling.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Under Wine or qemu every test binary is one CTest entry (an emulator start
# per test case would be slow); natively, 32-bit x86 Linux included, each test
# case is its own entry.
function(cp_add_gtest target)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    add_test(NAME ${target} COMMAND ${target})
    if(WIN32)
      set_tests_properties(${target} PROPERTIES FIXTURES_REQUIRED wineprefix)
    endif()
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${target}." NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)
  endif()
endfunction()

if(WIN32 AND NOT TEST wineprefix_setup)
  # Creates the Wine prefix once, before the first Windows test runs, and
  # starts Wine's desktop process, which stays while the server does: the
  # first program to need it would start it, and whatever it says would be
  # written to that program's standard error (arm64 Wine, with no FreeType,
  # says so there).
  add_test(NAME wineprefix_setup COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  add_test(NAME wine_desktop_setup COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} cmd /c exit)
  set_tests_properties(wineprefix_setup PROPERTIES FIXTURES_SETUP wineprefix)
  set_tests_properties(wine_desktop_setup PROPERTIES FIXTURES_SETUP wineprefix
                       DEPENDS wineprefix_setup)
endif()
