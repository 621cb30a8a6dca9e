# korvel_shipped_program(TARGET LEVEL EXECUTION_LEVEL [NOT_AT_START LIBRARY...]):
# links a shipped program Terminal-Server-aware, with address space layout
# randomisation and data execution prevention (64-bit: with high-entropy
# addresses), for Windows 7 or later, unstripped; moves its debug
# information into PROGRAM.debug beside it (the program keeps only a link to
# it, by name and checksum) and checks the linked file after each link:
# those header flags, its manifest (execution level, supported Windows
# versions, DPI awareness, the project's version) and none of the
# NOT_AT_START libraries in its import table (cmake/check-program.cmake); the
# Windows version in its header, and every import against the functions
# Windows 7 has (cmake/check-windows-version.cmake, cmake/windows-imports.txt).
function(korvel_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "LEVEL" "NOT_AT_START")
  set_target_properties(${target} PROPERTIES KORVEL_DEBUG_FILE ON)
  target_link_options(${target} PRIVATE -Wl,--tsaware -Wl,--dynamicbase -Wl,--nxcompat
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,1
    -Wl,--major-os-version,6,--minor-os-version,1)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    target_link_options(${target} PRIVATE -Wl,--high-entropy-va)
  endif()
  set(version ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0)
  set(exe $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KORVEL_SOURCE_DATE_ENV} ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${KORVEL_SOURCE_DATE_ENV} ${CMAKE_OBJCOPY} --strip-all
            --add-gnu-debuglink=${exe}.debug ${exe}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DWINDRES=${CMAKE_RC_COMPILER}
            -DEXE=${exe} -DLEVEL=${arg_LEVEL} -DVERSION=${version}
            "-DNOT_AT_START=${arg_NOT_AT_START}" -P ${CMAKE_SOURCE_DIR}/cmake/check-program.cmake
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=${exe}
            -DALLOWED=${CMAKE_SOURCE_DIR}/cmake/windows-imports.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/check-windows-version.cmake
    VERBATIM)
endfunction()
