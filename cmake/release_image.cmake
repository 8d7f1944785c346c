# cp_release_image(<target> <linked>) and cp_release_image(<target> RELEASED
# <released>): after <target> links, its image is made release-grade: no
# symbols or debug information, and on
# Windows no time stamp (--preserve-dates keeps the zero one the linker
# wrote; a linker that always writes one, Zig's, has it and the debug
# directory cleared by pe_release.py, CP_PE_CLEAR_STAMP). RELEASED writes
# the stripped image to <released> and leaves the target's file as linked;
# otherwise the linked image is first copied to <linked> and the target's own
# file is stripped in place.
#
# A PE image keeps section names longer than eight characters (.eh_frame of
# 32-bit Windows) in a COFF string table; the stripped one uses short names.
# llvm-objcopy (Windows arm64) has neither option.
function(cp_release_image target linked)
  set(image $<TARGET_FILE:${target}>)
  set(copy)
  if(linked STREQUAL "RELEASED")
    set(out ${ARGV2})
    set(byproduct ${out})
    get_filename_component(dir ${out} DIRECTORY)
    set(copy COMMAND ${CMAKE_COMMAND} -E make_directory ${dir})
  else()
    set(out ${image})
    set(copy COMMAND ${CMAKE_COMMAND} -E copy ${image} ${linked})
    set(image ${linked})
    set(byproduct ${linked})
  endif()
  if(WIN32 AND CMAKE_OBJCOPY MATCHES "llvm-objcopy")
    set(strip ${CMAKE_OBJCOPY} --strip-all ${image} ${out})
  elseif(WIN32)
    set(strip ${CMAKE_OBJCOPY} --long-section-names disable --strip-all --preserve-dates
              ${image} ${out})
  else()
    set(strip ${CMAKE_STRIP} --strip-all --preserve-dates -o ${out} ${image})
  endif()
  set(stamp)
  if(CP_PE_CLEAR_STAMP)
    # The time stamp 0, no debug directory, and the checksum of the image as it then is.
    set(stamp COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/cmake/pe_release.py ${out})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    ${copy}
    COMMAND ${strip}
    ${stamp}
    BYPRODUCTS ${byproduct}
    VERBATIM)
endfunction()
