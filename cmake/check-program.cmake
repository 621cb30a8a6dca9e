# cmake -DOBJDUMP=... -DWINDRES=... -DEXE=program.exe -DLEVEL=asInvoker
#       -DVERSION=1.0.0.0 [-DNOT_AT_START=USER32;SHELL32] -P check-program.cmake
#
# Fails the build when the program's header or manifest is not as shipped:
# - Terminal-Server-aware (on a Remote Desktop host the system would
#   otherwise hand it the user's private Windows folder);
# - DYNAMIC_BASE and NX_COMPAT, and HIGH_ENTROPY_VA on 64-bit;
# - on 32-bit, neither the NO_SEH flag nor a SafeSEH table: either would keep
#   the system from calling the guarded call's frame-based exception handler
#   (platform/win32/guarded_call.cpp), which no table made here lists;
# - a manifest with the execution level LEVEL, Windows 7, 8, 8.1 and 10/11
#   as supported systems, DPI awareness stated as unaware, and VERSION;
# - none of the NOT_AT_START libraries in its import table.
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${EXE} failed")
endif()
string(TOUPPER "${dump}" dump)

set(flags TERMINAL_SERVICE_AWARE DYNAMIC_BASE NX_COMPAT)
if(dump MATCHES "FILE FORMAT PEI-X86-64")
  list(APPEND flags HIGH_ENTROPY_VA)
endif()
# The flags are the lines that follow DllCharacteristics, up to the next field.
string(REGEX MATCH "DLLCHARACTERISTICS[^\n]*\n([ \t]+[A-Z_]+\n)*" characteristics "${dump}")
foreach(flag IN LISTS flags)
  if(NOT characteristics MATCHES "[ \t]${flag}\n")
    message(FATAL_ERROR "${EXE} lacks the header flag ${flag} (see cmake/shipped-program.cmake)")
  endif()
endforeach()
if(characteristics MATCHES "[ \t]NO_SEH\n")
  message(FATAL_ERROR "${EXE} is marked NO_SEH: the guarded call's handler would never run")
endif()
if(dump MATCHES "FILE FORMAT PEI-I386"
   AND NOT dump MATCHES "ENTRY A 00000000 00000000 LOAD CONFIGURATION DIRECTORY")
  message(FATAL_ERROR "${EXE} has a load configuration (a SafeSEH table that would leave out "
                      "the guarded call's handler)")
endif()

execute_process(COMMAND ${WINDRES} -i ${EXE} -J coff -O rc OUTPUT_VARIABLE resources
                RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "${WINDRES} could not read the resources of ${EXE}")
endif()
string(REPLACE "\"\"" "\"" manifest "${resources}")
set(expected
    "requestedExecutionLevel level=\"${LEVEL}\""
    "supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\""  # Windows 7
    "supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\""  # Windows 8
    "supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\""  # Windows 8.1
    "supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\""  # Windows 10 and 11
    "SMI/2005/WindowsSettings\">false</dpiAware>"
    "version=\"${VERSION}\"")
foreach(text IN LISTS expected)
  string(FIND "${manifest}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${EXE}: its manifest lacks ${text}")
  endif()
endforeach()

foreach(library IN LISTS NOT_AT_START)
  if(dump MATCHES "DLL NAME: ${library}\\.DLL")
    message(FATAL_ERROR "${EXE} imports ${library} at start: bind what it calls from there "
                        "when first used (see the launcher's build in docs/architecture.md)")
  endif()
endforeach()
