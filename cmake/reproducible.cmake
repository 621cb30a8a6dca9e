# Windows builds that give the same bytes from the same sources, wherever and
# whenever they run:
# - the time stamp the linker (and objcopy) writes into every program and
#   library is the commit's time: SOURCE_DATE_EPOCH when set at configure
#   (scripts/release.sh and scripts/test.sh set it from git), else the time of
#   the commit checked out, else 0;
# - no path of the source or build folder gets into the objects: paths under
#   the source folder are written relative to it (file names in messages and
#   in the debug information alike), and the folder a file was compiled in
#   as "." (so that a debugger or addr2line joins it with names relative to
#   the source folder).
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(KORVEL_SOURCE_DATE_EPOCH $ENV{SOURCE_DATE_EPOCH})
else()
  execute_process(COMMAND git log -1 --format=%ct
                  WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
                  OUTPUT_VARIABLE KORVEL_SOURCE_DATE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE git_failed ERROR_QUIET)
  if(git_failed OR NOT KORVEL_SOURCE_DATE_EPOCH MATCHES "^[0-9]+$")
    set(KORVEL_SOURCE_DATE_EPOCH 0)
  endif()
endif()
# Prefixed to every command that writes a program or library: the linker
# launcher carries it into the link command, so a new time relinks.
set(KORVEL_SOURCE_DATE_ENV ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=${KORVEL_SOURCE_DATE_EPOCH})
set(CMAKE_C_LINKER_LAUNCHER ${KORVEL_SOURCE_DATE_ENV})
set(CMAKE_CXX_LINKER_LAUNCHER ${KORVEL_SOURCE_DATE_ENV})
# The last map that matches a path is the one applied.
add_compile_options(-ffile-prefix-map=${CMAKE_SOURCE_DIR}/= -fdebug-prefix-map=${CMAKE_BINARY_DIR}=.)
# For packaging/pack.sh, which gives the archives' entries the same time.
set(KORVEL_SOURCE_DATE_EPOCH ${KORVEL_SOURCE_DATE_EPOCH} CACHE INTERNAL "")
