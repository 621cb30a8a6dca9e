# korvel_shipped_program(TARGET LEVEL EXECUTION_LEVEL [NOT_AT_START LIBRARY...]):
# links a shipped program Terminal-Server-aware, with address space layout
# randomisation and data execution prevention (64-bit: with high-entropy
# addresses), and checks the linked file after each link
# (cmake/check-program.cmake): those header flags, its manifest (execution
# level, supported Windows versions, DPI awareness, the project's version),
# and none of the NOT_AT_START libraries in its import table.
function(korvel_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LEVEL" "NOT_AT_START")
  target_link_options(${target} PRIVATE -Wl,--tsaware -Wl,--dynamicbase -Wl,--nxcompat)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  endif()
  set(version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${CMAKE_RC_COMPILER}
            -DEXE=$<TARGET_FILE:${target}> -DLEVEL=${arg_LEVEL} -DVERSION=${version}
            "-DNOT_AT_START=${arg_NOT_AT_START}" -P ${CMAKE_SOURCE_DIR}/cmake/check-program.cmake
    VERBATIM)
endfunction()
