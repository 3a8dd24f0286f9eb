# Third-party code comes from Debian: -dev packages where the native build can use them, the
# source packages (unpacked by scripts/setup.sh into .deps/) where a build compiles them itself.

function(lumvaro_find_source_dir var package)
  file(GLOB dirs LIST_DIRECTORIES true "${CMAKE_SOURCE_DIR}/.deps/${package}-*")
  list(FILTER dirs EXCLUDE REGEX "\\.(dsc|tar\\..*|debian)$")
  set(found "")
  foreach(dir IN LISTS dirs)
    if(IS_DIRECTORY "${dir}")
      set(found "${dir}")
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "The source of ${package} is missing: run scripts/setup.sh")
  endif()
  set(${var} "${found}" PARENT_SCOPE)
endfunction()

# libdeflate: its CRC-32 and Adler-32 checksum the PNG's chunks and zlib stream (the deflate is
# our own, image/deflate/). Linked statically into every module, so that no build needs it at
# run time. Native builds take Debian's static library (libdeflate-dev, the same release as the
# source package), so the main job needs no source package; cross builds and the shipped modules,
# which must be byte for byte reproducible from the source, compile it themselves.
if(NOT CMAKE_CROSSCOMPILING AND NOT LUMVARO_RELEASE AND EXISTS /usr/include/libdeflate.h)
  find_library(LIBDEFLATE_STATIC libdeflate.a REQUIRED)
  add_library(deflate INTERFACE)
  target_link_libraries(deflate INTERFACE "${LIBDEFLATE_STATIC}")
else()
  lumvaro_find_source_dir(LUMVARO_DEFLATE_DIR libdeflate)
  file(GLOB deflate_sources "${LUMVARO_DEFLATE_DIR}/lib/*.c" "${LUMVARO_DEFLATE_DIR}/lib/x86/*.c")
  add_library(deflate STATIC ${deflate_sources})
  target_include_directories(deflate SYSTEM PUBLIC "${LUMVARO_DEFLATE_DIR}")
  target_compile_options(deflate PRIVATE -O2 -w)
  set_target_properties(deflate PROPERTIES POSITION_INDEPENDENT_CODE ON)
endif()

# LodePNG decodes our PNGs in the tests and in the host simulator's summary.
if(NOT CMAKE_CROSSCOMPILING AND EXISTS /usr/include/lodepng.h)
  find_library(LODEPNG_LIBRARY lodepng REQUIRED)
  add_library(lodepng INTERFACE)
  target_link_libraries(lodepng INTERFACE "${LODEPNG_LIBRARY}")
else()
  lumvaro_find_source_dir(LUMVARO_LODEPNG_DIR lodepng)
  # Only what needs it builds it: the release builds, which make the modules alone, do not.
  add_library(lodepng STATIC EXCLUDE_FROM_ALL "${LUMVARO_LODEPNG_DIR}/lodepng.cpp")
  target_include_directories(lodepng SYSTEM PUBLIC "${LUMVARO_LODEPNG_DIR}")
  target_compile_options(lodepng PRIVATE -O2 -w)
endif()

if(LUMVARO_TESTS)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(GTest REQUIRED)
  else()
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL SYSTEM)
    if(NOT TARGET GTest::gtest)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
    endif()
  endif()
endif()

if(LUMVARO_BENCH)
  # Cross builds have no Google Benchmark of their own; they build only the heap-peak program.
  if(CMAKE_CROSSCOMPILING)
    find_package(benchmark QUIET)
  else()
    find_package(benchmark REQUIRED)
  endif()
endif()
