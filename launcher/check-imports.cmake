# cmake -DOBJDUMP=... -DEXE=RunKorvel.exe -P check-imports.cmake: fails when
# the program imports user32 the ordinary way, that is when a user32 function
# it calls is missing from user32.def.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${EXE} failed")
endif()
string(TOUPPER "${dump}" dump)
if(dump MATCHES "DLL NAME: USER32\\.DLL")
  message(FATAL_ERROR "${EXE} imports user32 at start: add the user32 functions it calls to launcher/user32.def")
endif()
