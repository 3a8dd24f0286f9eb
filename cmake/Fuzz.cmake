# The libFuzzer target (clang): a program that plays the host. It loads the module built here,
# which like everything in this preset is compiled with the fuzzer's coverage and the address and
# undefined-behaviour sanitizers (see CMakeLists.txt), and calls it through the host simulator's
# named slots. scripts/fuzz.sh runs it.
add_executable(component_fuzzer fuzz/ComponentFuzzer.cpp fuzz/ComponentOperations.cpp
  fuzz/GenerateOperation.cpp)
target_include_directories(component_fuzzer PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(component_fuzzer PRIVATE hostsim lumvaro_warnings)
target_link_options(component_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
add_dependencies(component_fuzzer ${LUMVARO_MODULE})

# The module's sanitizer and coverage hooks are the fuzzer program's, found when it is loaded.
get_target_property(module_link_options ${LUMVARO_MODULE} LINK_OPTIONS)
list(REMOVE_ITEM module_link_options -Wl,--no-undefined)
set_target_properties(${LUMVARO_MODULE} PROPERTIES LINK_OPTIONS "${module_link_options}")
# The host's objects are foreign to the module: their tables carry no type information the vptr
# check could know; and the host reaches the exports and slots through function types of its own,
# as the platform does, which the function-type check would refuse.
target_compile_options(${LUMVARO_MODULE} PRIVATE -fno-sanitize=vptr,function)
# clang sees a field of the simulator that only the Windows build uses.
set_source_files_properties(hostsim/MessageLanguage.cpp TARGET_DIRECTORY hostsim PROPERTIES
  COMPILE_OPTIONS -Wno-unused-private-field)

# The scanline deflater alone, its every stream inflated by zlib and by libdeflate.
find_package(ZLIB REQUIRED)
add_executable(deflate_fuzzer fuzz/DeflateFuzzer.cpp)
target_link_libraries(deflate_fuzzer PRIVATE lumvaro_pipeline deflate ZLIB::ZLIB lumvaro_warnings)
target_link_options(deflate_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
