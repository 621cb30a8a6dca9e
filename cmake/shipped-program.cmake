# korvel_shipped_program(TARGET [NOT_AT_START LIBRARY...]): links a shipped
# program Terminal-Server-aware and for Windows 7 or later, and checks the
# linked file after each link: the flag, and none of the NOT_AT_START
# libraries in its import table (cmake/check-program.cmake); the Windows
# version in its header, and every import against the functions Windows 7
# has (cmake/check-windows-version.cmake, cmake/windows-imports.txt).
function(korvel_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NOT_AT_START")
  target_link_options(${target} PRIVATE -Wl,--tsaware
    -Wl,--major-subsystem-version,6,--minor-subsystem-version,1
    -Wl,--major-os-version,6,--minor-os-version,1)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}>
            "-DNOT_AT_START=${arg_NOT_AT_START}" -P ${CMAKE_SOURCE_DIR}/cmake/check-program.cmake
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}>
            -DALLOWED=${CMAKE_SOURCE_DIR}/cmake/windows-imports.txt
            -P ${CMAKE_SOURCE_DIR}/cmake/check-windows-version.cmake
    VERBATIM)
endfunction()
