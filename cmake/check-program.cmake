# cmake -DOBJDUMP=... -DEXE=program.exe [-DNOT_AT_START=USER32;SHELL32] -P check-program.cmake
#
# Fails the build when the program is not Terminal-Server-aware (on a Remote
# Desktop host the system would then hand it the user's private Windows
# folder), or when it imports one of the NOT_AT_START libraries at start.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${EXE} failed")
endif()
string(TOUPPER "${dump}" dump)
if(NOT dump MATCHES "TERMINAL_SERVICE_AWARE")
  message(FATAL_ERROR "${EXE} is not linked Terminal-Server-aware (--tsaware)")
endif()
foreach(library IN LISTS NOT_AT_START)
  if(dump MATCHES "DLL NAME: ${library}\\.DLL")
    message(FATAL_ERROR "${EXE} imports ${library} at start: bind what it calls from there "
                        "when first used (see the launcher's build in docs/architecture.md)")
  endif()
endforeach()
