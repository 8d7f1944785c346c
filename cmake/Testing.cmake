# GoogleTest: Debian's package natively, built from its source when cross-compiling.
if(CMAKE_CROSSCOMPILING)
  set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main gmock gmock_main)
    target_compile_options(${lib} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
  endforeach()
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
  # Creates the Wine prefix once, before the first Windows test runs; then
  # starts the prefix's server to stay 60 s after its last program, and
  # Wine's desktop process, which stays while the server does.
  # - With Wine's default of 3 s, a machine busy enough to leave that gap
  #   between two tests has the next one connect to a server that is closing
  #   ("recvmsg: Connection reset by peer"). Not before wineboot: a new
  #   prefix waits for its server to end.
  # - The first program to need the desktop would start it, and whatever it
  #   says would go to that program's standard error (arm64 Wine, with no
  #   FreeType, says so there).
  # Both are started from a script of their own with none of the test's
  # output streams, which they would otherwise hold open as long as they run.
  # The server is the one beside the Wine loader, with the same environment;
  # one already running is left as it is.
  set(cp_wine_env)
  set(cp_wine_cmd)
  set(cp_wineserver_cmd)
  foreach(word ${CMAKE_CROSSCOMPILING_EMULATOR})
    string(APPEND cp_wine_cmd " '${word}'")
    if(word MATCHES "/wine(64)?$")
      get_filename_component(cp_wine_dir ${word} DIRECTORY)
      set(cp_wineserver_cmd "${cp_wine_env} '${cp_wine_dir}/wineserver'")
    elseif(word STREQUAL "/usr/bin/env" OR word MATCHES "^[A-Z_]+=")
      string(APPEND cp_wine_env " '${word}'")
    endif()
  endforeach()
  file(WRITE ${CMAKE_BINARY_DIR}/wine_session.sh
       "#!/bin/sh\n"
       "${cp_wineserver_cmd} -p60 </dev/null >/dev/null 2>&1 || [ $? -eq 2 ] || exit 1\n"
       "exec ${cp_wine_cmd} cmd /c exit </dev/null >/dev/null 2>&1\n")
  add_test(NAME wineprefix_setup COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} wineboot --init)
  add_test(NAME wine_session_setup COMMAND /bin/sh ${CMAKE_BINARY_DIR}/wine_session.sh)
  set_tests_properties(wineprefix_setup PROPERTIES FIXTURES_SETUP wineprefix)
  set_tests_properties(wine_session_setup PROPERTIES FIXTURES_SETUP wineprefix
                       DEPENDS wineprefix_setup)
endif()

# A test that stands for tests this build cannot run: it runs nothing, is
# reported as skipped, and its output says why.
function(cp_add_skipped_test name reason)
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E echo "skipped: ${reason}")
  set_tests_properties(${name} PROPERTIES SKIP_REGULAR_EXPRESSION "^skipped: ")
endfunction()

# The test programs themselves (executables and their static libraries) are
# built for a quick build rather than quick code: -O1 and line tables, which
# halves their compile time. What the tests observe keeps the build's own
# flags: the module, plugin-host's libraries and the fixture modules (shared
# and module libraries) are left as they are.
function(cp_quick_test_code dir)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${targets})
    get_target_property(type ${target} TYPE)
    if(type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
      target_compile_options(${target} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1 -g1>)
    endif()
  endforeach()
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    cp_quick_test_code(${sub})
  endforeach()
endfunction()
