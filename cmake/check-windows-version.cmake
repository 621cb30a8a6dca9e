# cmake -DOBJDUMP=... -DEXE=program.exe -DALLOWED=windows-imports.txt -P check-windows-version.cmake
#
# The programs run on Windows 7 or later, and on nothing older. Fails the
# build when the program's header does not ask for Windows 7 (subsystem
# version 6.1: older Windows refuses to start it), when it imports a function
# that ALLOWED does not list, or one that Windows brought after Windows 7.
cmake_policy(VERSION 3.25)
execute_process(COMMAND ${OBJDUMP} -p ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump -p ${EXE} failed")
endif()

if(NOT dump MATCHES "MajorSubsystemVersion\t6\n" OR NOT dump MATCHES "MinorSubsystemVersion\t1\n")
  message(FATAL_ERROR "${EXE} is not marked for Windows 7 (subsystem version 6.1)")
endif()

file(STRINGS ${ALLOWED} entries REGEX "^[^#]")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE "[ \t]+" ";" fields "${entry}")
  list(GET fields 0 library)
  list(GET fields 1 function)
  list(GET fields 2 since)
  string(TOUPPER "${library}" library)
  set("since ${library} ${function}" ${since})
endforeach()

set(library "")
set(refused "")
string(REPLACE "\n" ";" lines "${dump}")
foreach(line IN LISTS lines)
  if(line MATCHES "DLL Name: (.+)$")
    string(TOUPPER "${CMAKE_MATCH_1}" library)
  elseif(library AND line MATCHES "^\t[0-9a-f]+\t +[0-9]+ +([A-Za-z_0-9@?$]+)$")
    set(function ${CMAKE_MATCH_1})
    set(named "since ${library} ${function}")
    set(any "since ${library} *")
    if(DEFINED "${named}")
      set(since "${${named}}")
    elseif(DEFINED "${any}")
      set(since "${${any}}")
    else()
      list(APPEND refused "${library} ${function} (not in the list)")
      continue()
    endif()
    if(NOT since STREQUAL "-" AND since VERSION_GREATER 6.1)
      list(APPEND refused "${library} ${function} (Windows ${since})")
    endif()
  elseif(line MATCHES "^[^\t ]")
    set(library "")
  endif()
endforeach()

if(refused)
  list(JOIN refused "\n  " refused)
  message(FATAL_ERROR "${EXE} imports what Windows 7 may not have:\n  ${refused}\n"
                      "Check the function's minimum Windows version and add it to ${ALLOWED}.")
endif()
