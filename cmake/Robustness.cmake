# Robustness, native Linux builds: allocation failure at every point, several objects on several
# threads, and a soak, all through the host simulator.

find_package(Threads REQUIRED)
find_package(ZXing REQUIRED)
file(GLOB robustness_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/robustness/*.cpp")
add_executable(robustness_tests ${robustness_sources})
target_link_libraries(robustness_tests PRIVATE hostsim lodepng ZXing::ZXing Threads::Threads
  GTest::gtest GTest::gtest_main lumvaro_warnings)
target_include_directories(robustness_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
# Its operator new, which can fail on request, serves the module as well: the module shares the
# process's C++ runtime.
set_target_properties(robustness_tests PROPERTIES ENABLE_EXPORTS ON)
add_dependencies(robustness_tests ${LUMVARO_MODULE})
add_test(NAME robustness COMMAND robustness_tests WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")

# The soak: a long run of mixed calls in one process (scripts/soak.sh); a short one as a test.
# Resident memory means nothing under the sanitizers, whose allocators hold on to freed blocks.
add_executable(lumvaro-soak tests/soak/Soak.cpp)
target_link_libraries(lumvaro-soak PRIVATE hostsim lumvaro_warnings)
target_include_directories(lumvaro-soak PRIVATE "${CMAKE_SOURCE_DIR}/tests")
add_dependencies(lumvaro-soak ${LUMVARO_MODULE})
if(NOT LUMVARO_SANITIZE AND NOT LUMVARO_TSAN)
  add_test(NAME soak COMMAND lumvaro-soak --calls 20000 WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set_tests_properties(soak PROPERTIES ENVIRONMENT "GLIBC_TUNABLES=glibc.malloc.tcache_count=0")
endif()
