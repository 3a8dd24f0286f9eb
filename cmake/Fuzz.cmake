# The libFuzzer target (clang): the component's sources and the pipeline linked into one program
# that plays the host. Everything is compiled with the fuzzer's coverage and the address and
# undefined-behaviour sanitizers (see CMakeLists.txt); scripts/fuzz.sh runs it.
add_executable(component_fuzzer fuzz/ComponentFuzzer.cpp ${addin_sources})
target_link_libraries(component_fuzzer PRIVATE lumvaro_pipeline lumvaro_warnings)
target_link_options(component_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)

# The scanline deflater alone, its every stream inflated by zlib and by libdeflate.
find_package(ZLIB REQUIRED)
add_executable(deflate_fuzzer fuzz/DeflateFuzzer.cpp)
target_link_libraries(deflate_fuzzer PRIVATE lumvaro_pipeline deflate ZLIB::ZLIB lumvaro_warnings)
target_link_options(deflate_fuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
