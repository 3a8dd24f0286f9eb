# The libFuzzer target (clang): the component's sources and the pipeline linked into one program
# that plays the host. Everything is compiled with the fuzzer's coverage and the address and
# undefined-behaviour sanitizers (see CMakeLists.txt); scripts/fuzz.sh runs it.
add_executable(component_fuzzer fuzz/ComponentFuzzer.cpp ${addin_sources})
target_link_libraries(component_fuzzer PRIVATE lumvaro_pipeline lumvaro_warnings)
target_link_options(component_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
