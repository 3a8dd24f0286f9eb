# Release builds (presets release-*): the modules users get. Two builds of the same commit, from
# clones in different folders, give the same bytes (scripts/reproducible.sh checks it); the
# modules are stripped, and their debug information stays in the build tree beside them, in
# MODULE.debug, which the module names by a debug link.

# No build paths: the sources, the build tree and .deps/ are all named from the clone's root.
add_compile_options("-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
if(WIN32)
  # Otherwise the PE header carries the link time.
  add_link_options(-Wl,--no-insert-timestamp)
else()
  # A hash of the contents, so the same module always has the same id.
  add_link_options(-Wl,--build-id=sha1)
endif()

# What the archive must hold, which scripts/release.sh compares it with.
lumvaro_archive_files(archive_files)
list(JOIN archive_files "\n" archive_files)
file(WRITE "${CMAKE_BINARY_DIR}/archive-files.txt" "${archive_files}\n")

# Strips the module after the link and keeps its debug information beside it.
function(lumvaro_release_module target)
  set(module "$<TARGET_FILE:${target}>")
  # The link map, at the top of the build tree and not shipped: it names every archive member and
  # object file the linker put into the module, which scripts/check-notices.sh holds against
  # THIRD-PARTY-NOTICES.txt.
  target_link_options(${target} PRIVATE "-Wl,-Map=${CMAKE_BINARY_DIR}/${target}.map")
  # Rewriting a PE file stamps it with the current time unless SOURCE_DATE_EPOCH says otherwise:
  # 0, as the linker's --no-insert-timestamp leaves it.
  set(env "${CMAKE_COMMAND}" -E env SOURCE_DATE_EPOCH=0)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${env} "${CMAKE_OBJCOPY}" --only-keep-debug "${module}" "${module}.debug"
    COMMAND ${env} "${CMAKE_STRIP}" --strip-all "${module}"
    COMMAND ${env} "${CMAKE_OBJCOPY}" "--add-gnu-debuglink=${module}.debug" "${module}"
    VERBATIM)
  install(FILES "${module}" "${CMAKE_BINARY_DIR}/README.txt" "${CMAKE_BINARY_DIR}/README.ru.txt"
                "${CMAKE_SOURCE_DIR}/LICENSE"
                "${CMAKE_SOURCE_DIR}/THIRD-PARTY-NOTICES.txt" "${CMAKE_SOURCE_DIR}/CHANGELOG.md"
          DESTINATION .)
endfunction()

# The archive: cpack --preset release, run from release-linux-x64's tree, gathers the four
# release trees, which scripts/release.sh builds first.
set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME Lumvaro)
set(CPACK_PACKAGE_VENDOR "The Lumvaro developers")
set(CPACK_PACKAGE_FILE_NAME "Lumvaro-${PROJECT_VERSION}")
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "")
foreach(preset IN ITEMS release-win-x64 release-win-x86 release-linux-x64 release-linux-x86)
  list(APPEND CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_SOURCE_DIR}/build/${preset}" Lumvaro ALL /)
endforeach()
set(CPACK_PRE_BUILD_SCRIPTS "${CMAKE_SOURCE_DIR}/cmake/ReleaseChecksums.cmake")
include(CPack)
