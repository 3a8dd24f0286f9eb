# Test executables: one per folder under tests/, each run as one ctest test (under qemu-i386 or
# wine64 in the cross builds, through CMAKE_CROSSCOMPILING_EMULATOR).

function(lumvaro_test name)
  cmake_parse_arguments(T "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${name}/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  target_link_libraries(${name}_tests PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main lumvaro_warnings)
  target_include_directories(${name}_tests PRIVATE "${CMAKE_SOURCE_DIR}/tests")
  if(WIN32)
    target_link_options(${name}_tests PRIVATE -static)
  endif()
  add_test(NAME ${name} COMMAND ${name}_tests WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  if(WIN32)
    # Wine gives a Windows file name its Unix form in the codeset of the Unix locale. Where none
    # is set (a container's default), that is ASCII, in which a Cyrillic file name has no form
    # and the file-name tests could not create their files.
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "LC_ALL=C.UTF-8")
  endif()
endfunction()

# base/ is headers only, found through the pipeline's include path.
lumvaro_test(base LIBS lumvaro_pipeline)
lumvaro_test(qr LIBS lumvaro_pipeline)
lumvaro_test(os LIBS lumvaro_os)
lumvaro_test(image LIBS lumvaro_pipeline lodepng)
if(LUMVARO_HOSTSIM)
  lumvaro_test(addin LIBS hostsim lodepng)
  # An option lumvaro-qr does not know is a usage error (exit 2) with the usage line, not the
  # text to encode.
  add_test(NAME lumvaro_qr_unknown_option
    COMMAND "${CMAKE_COMMAND}" -DEXIT_CODE=2 "-DOUTPUT=usage: lumvaro-qr"
            -P "${CMAKE_SOURCE_DIR}/cmake/RunExpecting.cmake"
            -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:lumvaro-qr> --colour --size 100
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set_tests_properties(lumvaro_qr_unknown_option PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
  # The main job: lumvaro-qr writes a sample's PNG through the module, and the add-in tests check
  # that its image is the sample's on this target too. UTF-8 command line, also for wine.
  add_test(NAME lumvaro_qr_sample
    COMMAND lumvaro-qr "Съешь же ещё этих мягких французских булок, да выпей чаю" --level M
            --size 400 --out lumvaro-qr-sample.png
    WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  set_tests_properties(lumvaro_qr_sample PROPERTIES FIXTURES_SETUP lumvaro_qr_png
    ENVIRONMENT "LC_ALL=C.UTF-8;WINEDEBUG=-all")
  set_tests_properties(addin PROPERTIES FIXTURES_REQUIRED lumvaro_qr_png)
  set_property(TEST addin APPEND PROPERTY ENVIRONMENT "LUMVARO_QR_PNG=lumvaro-qr-sample.png")
endif()
if(LUMVARO_HOSTSIM)
  # What a host can observe of its process, before and after a thousand calls.
  lumvaro_test(hygiene LIBS hostsim)
  add_dependencies(hygiene_tests ${LUMVARO_MODULE})
endif()
if(TARGET addin_tests)
  add_dependencies(addin_tests ${LUMVARO_MODULE})
endif()
if(WIN32 AND TARGET addin_tests)
  # What the file-copy tests need outside wine (cmake/WineFileCopyScratch.cmake): a Unix symbolic
  # link, and for the full-drive test alone a mounted tmpfs. That test is a ctest test of its own,
  # labelled `mounts`, so that a machine where nothing can be mounted (an unprivileged container)
  # leaves out that test alone (`ctest -LE mounts`, scripts/test.sh), never the others.
  set(full_drive_test FileCopyTest.AFullDriveKeepsThePreviousFile)
  add_test(NAME addin_full_drive COMMAND addin_tests WORKING_DIRECTORY "${CMAKE_BINARY_DIR}/bin")
  get_test_property(addin ENVIRONMENT addin_environment)
  get_test_property(addin FIXTURES_REQUIRED addin_fixtures)
  set_tests_properties(addin_full_drive PROPERTIES ENVIRONMENT "${addin_environment}"
    FIXTURES_REQUIRED "${addin_fixtures}" LABELS mounts)
  set_property(TEST addin APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=-${full_drive_test}")
  set_property(TEST addin_full_drive APPEND PROPERTY ENVIRONMENT "GTEST_FILTER=${full_drive_test}")
  # The i386 programs run in the prefix of scripts/wine32-env.sh, the others in the user's.
  set(prefix "")
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(prefix "${CMAKE_SOURCE_DIR}/build/wine32")
  endif()
  # One scratch folder per test, each with its own fixture: the full drive's needs the mount.
  foreach(kind links full_drive)
    set(scratch "${CMAKE_BINARY_DIR}/file-copy-scratch-${kind}")
    set(full_drive OFF)
    set(test addin)
    if(kind STREQUAL "full_drive")
      set(full_drive ON)
      set(test addin_full_drive)
    endif()
    foreach(action setup cleanup)
      add_test(NAME file_copy_${kind}_${action}
        COMMAND "${CMAKE_COMMAND}" -DSCRATCH=${scratch} -DACTION=${action} -DPREFIX=${prefix}
                -DFULL_DRIVE=${full_drive} -P "${CMAKE_SOURCE_DIR}/cmake/WineFileCopyScratch.cmake")
    endforeach()
    set_tests_properties(file_copy_${kind}_setup PROPERTIES FIXTURES_SETUP file_copy_${kind})
    set_tests_properties(file_copy_${kind}_cleanup PROPERTIES FIXTURES_CLEANUP file_copy_${kind})
    set_property(TEST ${test} APPEND PROPERTY FIXTURES_REQUIRED file_copy_${kind})
    string(REPLACE "/" "\\" scratch "Z:${scratch}")
    set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT "LUMVARO_FILE_COPY_SCRATCH=${scratch}")
  endforeach()
  set_tests_properties(file_copy_full_drive_setup file_copy_full_drive_cleanup PROPERTIES LABELS mounts)
endif()
# lumvaro-qr run as a user runs it, through pipes, in a scratch folder.
if(LUMVARO_HOSTSIM)
  lumvaro_test(cli LIBS hostsim lodepng)
  add_dependencies(cli_tests lumvaro-qr)
  if(CMAKE_CROSSCOMPILING_EMULATOR AND NOT WIN32)
    # The tests start the tool through the emulator too: no binfmt_misc handler needed.
    find_program(LUMVARO_TOOL_EMULATOR ${CMAKE_CROSSCOMPILING_EMULATOR} REQUIRED)
    set_property(TEST cli APPEND PROPERTY ENVIRONMENT "LUMVARO_TOOL_EMULATOR=${LUMVARO_TOOL_EMULATOR}")
  endif()
endif()

if(WIN32)
  # The module's version resource and string table, read back through the Windows API.
  lumvaro_test(version_resource LIBS lumvaro_version version)
  add_dependencies(version_resource_tests ${LUMVARO_MODULE})
endif()
if(LUMVARO_HOSTSIM)
  add_test(NAME cli_version
    COMMAND "${CMAKE_COMMAND}" -DEXIT_CODE=0 "-DOUTPUT=^lumvaro-qr ${PROJECT_VERSION}\r?\n$"
            -P "${CMAKE_SOURCE_DIR}/cmake/RunExpecting.cmake"
            -- ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:lumvaro-qr> --version)
  set_tests_properties(cli_version PROPERTIES ENVIRONMENT "WINEDEBUG=-all")
endif()

if(LUMVARO_DECODER_TESTS)
  include(cmake/DecoderTests.cmake)
endif()
