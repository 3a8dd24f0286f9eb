# Runs a command and checks its exit code as well as its output (standard output and error
# together): matching the output alone passes a program that printed and then crashed.
# Usage: cmake -DEXIT_CODE=N -DOUTPUT=REGEX -P RunExpecting.cmake -- COMMAND [ARG...]
set(command "")
set(after_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(after_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(after_separator ON)
  endif()
endforeach()
if(NOT command OR NOT DEFINED EXIT_CODE OR NOT DEFINED OUTPUT)
  message(FATAL_ERROR "usage: cmake -DEXIT_CODE=N -DOUTPUT=REGEX -P RunExpecting.cmake -- COMMAND")
endif()

execute_process(COMMAND ${command} RESULT_VARIABLE result OUTPUT_VARIABLE output
                ERROR_VARIABLE output)
message("${output}")
# A crash gives a text ("Segmentation fault", "Child aborted"), never the expected number.
if(NOT result STREQUAL EXIT_CODE)
  message(FATAL_ERROR "exit ${result}, expected ${EXIT_CODE}")
endif()
if(NOT output MATCHES "${OUTPUT}")
  message(FATAL_ERROR "the output does not match \"${OUTPUT}\"")
endif()
