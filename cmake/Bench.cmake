# Benchmarks (Google Benchmark), native builds only.
function(lumvaro_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark lumvaro_warnings)
endfunction()

lumvaro_bench(encoder_bench SOURCES bench/EncoderBench.cpp LIBS lumvaro_pipeline)
