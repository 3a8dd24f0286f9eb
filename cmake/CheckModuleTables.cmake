# Compares the export and import tables of a Windows module with the expected list: the names it
# exports, and every function it imports, by library. The imports decide the oldest Windows that
# loads the module (the loader refuses a module that imports a function the system lacks; the
# floor is in cmake/SystemFloors.cmake, and docs/release.md says why), so a function imported
# anew fails here by name, and so does one no longer imported, which keeps the list true.
# With -DFUNCTIONS_HELD=OFF (a module built by another toolchain than the shipped ones, named by
# -DCOMPILER) the exports and the imported libraries are held to the list, and the functions that
# differ from it are only printed.
# Usage: cmake -DOBJDUMP=... -DMODULE=... -DEXPECTED=... [-DFUNCTIONS_HELD=OFF -DCOMPILER=...]
#        -P CheckModuleTables.cmake
#
# The expected file: a line "exports: NAME NAME ...", then one line "LIBRARY FUNCTION" for each
# imported function (the library in lower case, "LIBRARY #ORDINAL" for one imported by number);
# lines that start with "#" are comments.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND "${OBJDUMP}" -p "${MODULE}" OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
if(failed)
  message(FATAL_ERROR "objdump failed on ${MODULE}")
endif()

set(exports "")
# binutils 2.44 (Debian 13) heads the table with a line of column names and writes each entry as
# "[ N] +base[ O]  HINT NAME", where 2.40 (Debian 12) writes "[ N] NAME".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table[^\n]*\n([ \t]+Ordinal[^\n]*\n)?(([ \t]+\\[[ 0-9]+\\][^\n]*\n)*)" table "${dump}")
# Brackets confuse CMake's list splitting: drop them before taking the names.
string(REPLACE "[" " " table "${CMAKE_MATCH_2}")
string(REPLACE "]" " " table "${table}")
string(REGEX MATCHALL "[0-9]+[ \t]+[A-Za-z_@][A-Za-z_@0-9]*" names "${table}")
foreach(name IN LISTS names)
  string(REGEX REPLACE "^[0-9]+[ \t]+" "" name "${name}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
string(REPLACE ";" " " exports "${exports}")

# The import tables, "DLL Name: LIBRARY" and under it one line per function:
# "<tab>VMA<tab> HINT  NAME", or "<tab>VMA<tab> ORDINAL  <none>" for one imported by number, as
# binutils 2.40 (Debian 12) writes them; binutils 2.44 (Debian 13) writes
# "<tab>VMA  <none>  HINT  NAME", or "<tab>VMA  ORDINAL  <none>  <none>".
# They end where the next part of the dump begins, a line at the left margin. A line under a
# library that reads otherwise is reported, so that no import is passed over unseen.
string(FIND "${dump}" "The Import Tables" start)
set(imports "")
set(unread "")
if(NOT start EQUAL -1)
  string(SUBSTRING "${dump}" ${start} -1 section)
  string(REGEX REPLACE "\n[A-Z][^\n]*\n.*" "\n" section "${section}")
  foreach(character "[" "]" ";")
    string(REPLACE "${character}" " " section "${section}")
  endforeach()
  string(REPLACE "\n" ";" lines "${section}")
  set(library "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^\tDLL Name: (.+)$")
      string(TOLOWER "${CMAKE_MATCH_1}" library)
    elseif(library AND line MATCHES "^\t[0-9a-fA-F]+\t +([0-9a-fA-F]+) +([^ \t]+)")
      if(CMAKE_MATCH_2 STREQUAL "<none>")
        list(APPEND imports "${library} #${CMAKE_MATCH_1}")
      else()
        list(APPEND imports "${library} ${CMAKE_MATCH_2}")
      endif()
    elseif(library AND line MATCHES "^\t[0-9a-fA-F]+  +<none>  +[0-9a-fA-F]+  +([^ \t]+)")
      list(APPEND imports "${library} ${CMAKE_MATCH_1}")
    elseif(library AND line MATCHES "^\t[0-9a-fA-F]+  +([0-9a-fA-F]+)  +<none>")
      list(APPEND imports "${library} #${CMAKE_MATCH_1}")
    elseif(library AND line MATCHES "^\t" AND NOT line MATCHES "^\tvma:")
      list(APPEND unread "${library}:${line}")
    endif()
  endforeach()
endif()
list(SORT imports)
list(REMOVE_DUPLICATES imports)

file(STRINGS "${EXPECTED}" expected_lines)
set(expected_exports "")
set(expected_imports "")
foreach(line IN LISTS expected_lines)
  if(line MATCHES "^#" OR line STREQUAL "")
    continue()
  elseif(line MATCHES "^exports: ?(.*)$")
    set(expected_exports "${CMAKE_MATCH_1}")
  else()
    list(APPEND expected_imports "${line}")
  endif()
endforeach()

set(unlisted ${imports})
if(expected_imports)
  list(REMOVE_ITEM unlisted ${expected_imports})
endif()
set(gone ${expected_imports})
if(imports)
  list(REMOVE_ITEM gone ${imports})
endif()

set(problems "")
if(NOT exports STREQUAL expected_exports)
  string(APPEND problems "exports differ:\n  expected: ${expected_exports}\n  actual:   ${exports}\n")
endif()
if(imports STREQUAL "")
  string(APPEND problems "no import table found in the dump\n")
endif()
if(unread)
  list(JOIN unread "\n  " text)
  string(APPEND problems "lines of the import tables not understood:\n  ${text}\n")
endif()
if(DEFINED FUNCTIONS_HELD AND NOT FUNCTIONS_HELD)
  # Only the libraries: those imported and those listed, each once.
  set(libraries ${imports})
  set(expected_libraries ${expected_imports})
  list(TRANSFORM libraries REPLACE " .*" "")
  list(TRANSFORM expected_libraries REPLACE " .*" "")
  list(REMOVE_DUPLICATES libraries)
  list(REMOVE_DUPLICATES expected_libraries)
  list(SORT libraries)
  list(SORT expected_libraries)
  if(NOT libraries STREQUAL expected_libraries)
    string(APPEND problems "imported libraries differ:\n  expected: ${expected_libraries}\n  actual:   ${libraries}\n")
  endif()
  if(problems)
    message(FATAL_ERROR "Module tables of ${MODULE} differ from ${EXPECTED}:\n${problems}")
  endif()
  list(JOIN unlisted " " new_functions)
  list(JOIN gone " " gone_functions)
  message(STATUS "Exports and imported libraries as expected: ${exports}; ${libraries}\n"
                 "Imported functions NOT held to the shipped modules' list (built by ${COMPILER}; "
                 "the shipped ones are built in scripts/release.sh's Debian 12 root): "
                 "not in the list: ${new_functions}; listed, not imported: ${gone_functions}")
  return()
endif()
if(unlisted)
  list(JOIN unlisted "\n  " text)
  string(APPEND problems "imported, not in the list (check the oldest Windows that has it):\n  ${text}\n")
endif()
if(gone)
  list(JOIN gone "\n  " text)
  string(APPEND problems "in the list, no longer imported:\n  ${text}\n")
endif()
if(problems)
  message(FATAL_ERROR "Module tables of ${MODULE} differ from ${EXPECTED}:\n${problems}")
endif()
list(LENGTH imports count)
message(STATUS "Module tables as expected: exports ${exports}; ${count} imported functions")
