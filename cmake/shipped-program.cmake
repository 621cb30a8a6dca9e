# korvel_shipped_program(TARGET [NOT_AT_START LIBRARY...]): links a shipped
# program Terminal-Server-aware, unstripped, moves its debug information into
# PROGRAM.debug beside it (the program keeps only a link to it, by name and
# checksum) and checks the linked file after each link
# (cmake/check-program.cmake): the flag, and none of the NOT_AT_START
# libraries in its import table.
function(korvel_shipped_program target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "NOT_AT_START")
  set_target_properties(${target} PROPERTIES KORVEL_DEBUG_FILE ON)
  target_link_options(${target} PRIVATE -Wl,--tsaware)
  set(exe $<TARGET_FILE:${target}>)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${KORVEL_SOURCE_DATE_ENV} ${CMAKE_OBJCOPY} --only-keep-debug ${exe} ${exe}.debug
    COMMAND ${KORVEL_SOURCE_DATE_ENV} ${CMAKE_OBJCOPY} --strip-all
            --add-gnu-debuglink=${exe}.debug ${exe}
    COMMAND ${CMAKE_COMMAND} -DOBJDUMP=${CMAKE_OBJDUMP} -DEXE=${exe}
            "-DNOT_AT_START=${arg_NOT_AT_START}" -P ${CMAKE_SOURCE_DIR}/cmake/check-program.cmake
    VERBATIM)
endfunction()
