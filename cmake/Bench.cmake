# Benchmarks (Google Benchmark) and the heap-peak program. The benchmarks need native builds;
# the heap-peak program builds wherever the host simulator does (the i386 build runs it under
# qemu-i386).

# The benchmark texts are kept in the repository, so that a clean clone reproduces the figures of
# docs/benchmarks.md.
set(LUMVARO_BENCH_TEXTS "${CMAKE_SOURCE_DIR}/bench/texts" CACHE PATH
    "Folder of the benchmark texts w1.txt, w2.txt, w3.txt")

function(lumvaro_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} benchmark::benchmark lumvaro_warnings)
endfunction()

# Replaces malloc and its relatives in the program that links it, to count the heap.
add_library(heap_counter OBJECT bench/HeapCounter.cpp)
target_link_libraries(heap_counter PRIVATE lumvaro_warnings)

if(LUMVARO_HOSTSIM AND NOT WIN32)
  find_package(Threads REQUIRED)
  add_executable(lumvaro-heap-peak bench/HeapPeak.cpp $<TARGET_OBJECTS:heap_counter>)
  target_link_libraries(lumvaro-heap-peak PRIVATE hostsim lumvaro_warnings)
  target_compile_definitions(lumvaro-heap-peak PRIVATE
    LUMVARO_BENCH_TEXTS="${LUMVARO_BENCH_TEXTS}")
  add_dependencies(lumvaro-heap-peak ${LUMVARO_MODULE})

  # Calls per second on several threads and page faults per call, through the slots.
  add_executable(call_rate_bench bench/CallRateBench.cpp)
  target_link_libraries(call_rate_bench PRIVATE hostsim lumvaro_warnings Threads::Threads)
  target_compile_definitions(call_rate_bench PRIVATE LUMVARO_BENCH_TEXTS="${LUMVARO_BENCH_TEXTS}")
  add_dependencies(call_rate_bench ${LUMVARO_MODULE})

  # Page faults per call with a host in plain C (malloc and free, no heap of its own between
  # calls), every level and 1 to 40 pixels a module.
  add_executable(plain_host_faults bench/PlainHostFaults.cpp)
  target_link_libraries(plain_host_faults PRIVATE hostsim lumvaro_warnings Threads::Threads)
  target_compile_definitions(plain_host_faults PRIVATE
    LUMVARO_BENCH_TEXTS="${LUMVARO_BENCH_TEXTS}")
  add_dependencies(plain_host_faults ${LUMVARO_MODULE})
endif()

if(NOT benchmark_FOUND)
  return()
endif()

lumvaro_bench(encoder_bench SOURCES bench/EncoderBench.cpp LIBS lumvaro_pipeline)

# The component against libqrencode + libpng; the peer is linked into this program only.
find_package(PkgConfig)
if(PkgConfig_FOUND AND NOT CMAKE_CROSSCOMPILING AND NOT WIN32)
  pkg_check_modules(PEER IMPORTED_TARGET libqrencode libpng)
endif()
if(PEER_FOUND AND LUMVARO_HOSTSIM)
  lumvaro_bench(peer_bench SOURCES bench/PeerBench.cpp $<TARGET_OBJECTS:heap_counter>
                LIBS hostsim PkgConfig::PEER)
  target_compile_definitions(peer_bench PRIVATE LUMVARO_BENCH_TEXTS="${LUMVARO_BENCH_TEXTS}")
  add_dependencies(peer_bench ${LUMVARO_MODULE})
else()
  message(STATUS "peer_bench not built: libqrencode and libpng are needed (pkg-config)")
endif()
