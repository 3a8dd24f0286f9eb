# The modules' names, one rule for the build and the users' READMEs: Lumvaro64 or Lumvaro32 by
# the pointer's size in bits, Lumvaro64.dll on Windows and libLumvaro64.so elsewhere.
function(lumvaro_module_names bits system target_variable file_variable)
  set(target "Lumvaro${bits}")
  if(system STREQUAL "Windows")
    set(file "${target}.dll")
  else()
    set(file "lib${target}.so")
  endif()
  set(${target_variable} "${target}" PARENT_SCOPE)
  set(${file_variable} "${file}" PARENT_SCOPE)
endfunction()
