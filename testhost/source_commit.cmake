# cp_source_commit(<tree> <commit> <time>): the commit that the tree is
# checked out at and its commit time (seconds since 1970), from git; with
# no git, or when the tree is no checkout of its own (an unpacked source
# archive, or a copy inside another checkout), SOURCE_COMMIT and
# SOURCE_DATE_EPOCH from the environment, else "unknown" and 0. CMake
# configures again when the checkout's HEAD moves.
function(cp_source_commit tree commit_out time_out)
  set(commit unknown)
  set(time 0)
  if(DEFINED ENV{SOURCE_COMMIT} AND "$ENV{SOURCE_COMMIT}" MATCHES "^[0-9a-f]+$")
    set(commit $ENV{SOURCE_COMMIT})
  endif()
  if(DEFINED ENV{SOURCE_DATE_EPOCH} AND "$ENV{SOURCE_DATE_EPOCH}" MATCHES "^[0-9]+$")
    set(time $ENV{SOURCE_DATE_EPOCH})
  endif()
  find_package(Git QUIET)
  if(GIT_EXECUTABLE)
    execute_process(COMMAND ${GIT_EXECUTABLE} -C ${tree} rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE rc ERROR_QUIET
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH "${tree}" real_tree)
    if(rc EQUAL 0)
      file(REAL_PATH "${top}" top)
    endif()
    if(rc EQUAL 0 AND top STREQUAL real_tree)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${tree} log -1 --format=%H%n%ct
                      OUTPUT_VARIABLE head RESULT_VARIABLE rc ERROR_QUIET
                      OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(rc EQUAL 0 AND head MATCHES "^([0-9a-f]+)\n([0-9]+)$")
        set(commit ${CMAKE_MATCH_1})
        set(time ${CMAKE_MATCH_2})
      endif()
      # HEAD, and the branch it names: each commit moves one of them.
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${tree} rev-parse --path-format=absolute
                              --git-path HEAD --git-path packed-refs
                      OUTPUT_VARIABLE files ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      execute_process(COMMAND ${GIT_EXECUTABLE} -C ${tree} symbolic-ref -q HEAD
                      OUTPUT_VARIABLE branch ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
      if(branch)
        execute_process(COMMAND ${GIT_EXECUTABLE} -C ${tree} rev-parse --path-format=absolute
                                --git-path ${branch}
                        OUTPUT_VARIABLE ref ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
        string(APPEND files "\n${ref}")
      endif()
      string(REPLACE "\n" ";" files "${files}")
      foreach(file ${files})
        if(EXISTS ${file})
          set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
        endif()
      endforeach()
    endif()
  endif()
  set(${commit_out} ${commit} PARENT_SCOPE)
  set(${time_out} ${time} PARENT_SCOPE)
endfunction()
