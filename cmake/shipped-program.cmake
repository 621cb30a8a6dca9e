# korvel_shipped_program(TARGET [NOT_AT_START LIBRARY...]): links a shipped
# program Terminal-Server-aware and checks the linked file after each link
# (cmake/check-program.cmake): the flag, and none of the NOT_AT_START
# libraries in its import table.
function(korvel_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NOT_AT_START")
  target_link_options(${target} PRIVATE -Wl,--tsaware)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=$<TARGET_FILE:${target}>
            "-DNOT_AT_START=${arg_NOT_AT_START}" -P ${CMAKE_SOURCE_DIR}/cmake/check-program.cmake
    VERBATIM)
endfunction()
