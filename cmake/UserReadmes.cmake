# The release's READMEs for users: README.txt in English and README.ru.txt in Russian. Only the
# prose is written twice (resources/README.txt.in, resources/README.ru.txt.in); every fact that
# changes comes from its one source here: the version from project(), the file names from
# cmake/ModuleNames.cmake, the component's names and limits from its sources, the messages and
# Russian names from resources/Messages.inc, the floors from cmake/SystemFloors.cmake and the
# libraries the modules need from the lists their tests hold them to.
#
# Both are UTF-8 with a byte order mark and CRLF line ends, for Notepad (docs/release.md says
# why); scripts/release.sh checks the archive's copies (cmake/CheckUserReadmes.cmake), and so
# does the test user_readmes.
include("${CMAKE_CURRENT_LIST_DIR}/ModuleNames.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/SystemFloors.cmake")

# Sets variable to the first group of regex in the source file; a source that no longer says it
# stops the configuration, so a renamed constant cannot leave a stale README.
function(lumvaro_fact_from file regex variable)
  file(READ "${CMAKE_SOURCE_DIR}/${file}" text)
  if(NOT text MATCHES "${regex}")
    message(FATAL_ERROR "${file} no longer matches ${regex}: cmake/UserReadmes.cmake reads it")
  endif()
  set(${variable} "${CMAKE_MATCH_1}" PARENT_SCOPE)
endfunction()

# The files of the release archive, which scripts/release.sh holds the archive to and which each
# README names.
function(lumvaro_archive_files variable)
  set(files "")
  foreach(system IN ITEMS Windows Linux)
    foreach(bits IN ITEMS 64 32)
      lumvaro_module_names(${bits} ${system} target file)
      list(APPEND files "${file}")
    endforeach()
  endforeach()
  list(APPEND files README.txt README.ru.txt LICENSE THIRD-PARTY-NOTICES.txt CHANGELOG.md
       SHA256SUMS)
  set(${variable} "${files}" PARENT_SCOPE)
endfunction()

function(lumvaro_user_readmes out_folder)
  lumvaro_module_names(64 Windows target WINDOWS_MODULE_64)
  lumvaro_module_names(32 Windows target WINDOWS_MODULE_32)
  lumvaro_module_names(64 Linux target LINUX_MODULE_64)
  lumvaro_module_names(32 Linux target LINUX_MODULE_32)
  # The same, padded to the files table's first column (NAME_COLUMN).
  foreach(module IN ITEMS WINDOWS_MODULE_64 WINDOWS_MODULE_32 LINUX_MODULE_64 LINUX_MODULE_32)
    string(LENGTH "${${module}}" length)
    math(EXPR pad "25 - ${length}")
    string(REPEAT " " ${pad} spaces)
    set(${module}_COLUMN "${${module}}${spaces}")
  endforeach()

  lumvaro_fact_from(addin/Exports.cpp "kClassNames\\[\\] = u\"([^\"]+)\"" CLASS_NAME)
  lumvaro_fact_from(addin/Miravelle.cpp "kExtensionName = u\"([^\"]+)\"" EXTENSION_NAME)
  lumvaro_fact_from(addin/Miravelle.cpp "kPropertyNameEnglish = u\"([^\"]+)\"" PROPERTY_NAME)
  lumvaro_fact_from(addin/Miravelle.cpp "kMethodNames\\[\\]\\[2\\] = {{u\"([^\"]+)\"" METHOD_NAME)
  lumvaro_fact_from(addin/GenerateQRCode.cpp "kLargestImage = ([0-9]+)" LARGEST_IMAGE)
  lumvaro_fact_from(addin/MessageCatalogue.cpp "kErrorCode = ([0-9]+)" ERROR_CODE)
  lumvaro_fact_from(addin/MessageCatalogue.cpp "source = u\"([^\"]+)\"" ERROR_SOURCE)
  lumvaro_fact_from(qr/Types.h "kQuietZone = ([0-9]+)" QUIET_ZONE)

  # The messages and the Russian names, a "\n" and the spaces after it made one space.
  file(STRINGS "${CMAKE_SOURCE_DIR}/resources/Messages.inc" message_lines ENCODING UTF-8
       REGEX "^MESSAGE\\(")
  foreach(line IN LISTS message_lines)
    if(line MATCHES "^MESSAGE\\(([0-9]+), \"(.*)\"\\)$")
      set(id "${CMAKE_MATCH_1}")
      string(REGEX REPLACE "\\\\n *" " " text "${CMAKE_MATCH_2}")
      set(MESSAGE_${id} "${text}")
    endif()
  endforeach()

  # What the modules need: the Windows libraries every import is taken from, the Linux libraries
  # and the highest symbol version of each family over both modules.
  set(libraries "")
  file(STRINGS "${CMAKE_SOURCE_DIR}/tests/module_tables_Lumvaro64.txt" lines REGEX "^[a-z0-9_]+\\.dll ")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE " .*" "" library "${line}")
    list(APPEND libraries "${library}")
  endforeach()
  list(REMOVE_DUPLICATES libraries)
  list(JOIN libraries ", " WINDOWS_LIBRARIES)
  # The functions that set the Windows floor must still be imported, or the floor has moved.
  string(REPLACE ", " ";" floor_functions "${LUMVARO_WINDOWS_FLOOR_FUNCTIONS}")
  foreach(function IN LISTS floor_functions)
    if(NOT lines MATCHES "\\.dll ${function}(;|$)")
      message(FATAL_ERROR "cmake/SystemFloors.cmake: ${function} is no longer imported "
                          "(tests/module_tables_Lumvaro64.txt): the Windows floor has moved")
    endif()
  endforeach()
  set(families "")
  foreach(bits IN ITEMS 64 32)
    file(STRINGS "${CMAKE_SOURCE_DIR}/tests/module_needs_Lumvaro${bits}.txt" needs)
    foreach(line IN LISTS needs)
      if(line MATCHES "^needed: (.*)$")
        string(REPLACE " " ", " LINUX_LIBRARIES "${CMAKE_MATCH_1}")
      elseif(line MATCHES "^highest: (.*)$")
        string(REPLACE " " ";" versions "${CMAKE_MATCH_1}")
        foreach(version IN LISTS versions)
          string(REGEX MATCH "^[A-Z]+" family "${version}")
          string(REGEX REPLACE "^[A-Z]+_" "" number "${version}")
          list(APPEND families "${family}")
          if(NOT DEFINED highest_${family} OR number VERSION_GREATER highest_${family})
            set(highest_${family} "${number}")
          endif()
        endforeach()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES families)
  set(versions "")
  foreach(family IN LISTS families)
    list(APPEND versions "${family}_${highest_${family}}")
  endforeach()
  list(JOIN versions ", " LINUX_SYMBOL_VERSIONS)

  set(WINDOWS_FLOOR "${LUMVARO_WINDOWS_FLOOR}")
  set(WINDOWS_FLOOR_FUNCTIONS "${LUMVARO_WINDOWS_FLOOR_FUNCTIONS}")
  set(WINDOWS_BELOW_FLOOR "${LUMVARO_WINDOWS_BELOW_FLOOR}")
  set(LINUX_FLOOR_GLIBC "${LUMVARO_LINUX_FLOOR_GLIBC}")
  set(LINUX_FLOOR_GCC "${LUMVARO_LINUX_FLOOR_GCC}")
  set(LINUX_FLOOR_SYSTEMS "${LUMVARO_LINUX_FLOOR_SYSTEMS}")
  set(LINUX_FLOOR_REBUILDS "${LUMVARO_LINUX_FLOOR_REBUILDS}")
  set(LINUX_LOAD_TESTED "${LUMVARO_LINUX_LOAD_TESTED}")

  string(ASCII 239 187 191 byte_order_mark)
  foreach(name IN ITEMS README.txt README.ru.txt)
    string(REGEX REPLACE "\\.txt$" ".txt.in" template "resources/${name}")
    set(template "${CMAKE_SOURCE_DIR}/${template}")
    # Every @NAME@ of the template must be set above: configure_file would leave it empty.
    file(READ "${template}" text)
    string(REGEX MATCHALL "@[A-Z0-9_]+@" placeholders "${text}")
    list(REMOVE_DUPLICATES placeholders)
    foreach(placeholder IN LISTS placeholders)
      string(REPLACE "@" "" variable "${placeholder}")
      if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${template}: ${placeholder} has no source in cmake/UserReadmes.cmake")
      endif()
    endforeach()
    string(CONFIGURE "${text}" text @ONLY)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    file(WRITE "${out_folder}/${name}.new" "${byte_order_mark}${text}")
    file(COPY_FILE "${out_folder}/${name}.new" "${out_folder}/${name}" ONLY_IF_DIFFERENT)
    file(REMOVE "${out_folder}/${name}.new")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${template}")
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/resources/Messages.inc" "${CMAKE_SOURCE_DIR}/cmake/SystemFloors.cmake"
    "${CMAKE_SOURCE_DIR}/addin/Exports.cpp" "${CMAKE_SOURCE_DIR}/addin/Miravelle.cpp"
    "${CMAKE_SOURCE_DIR}/addin/GenerateQRCode.cpp" "${CMAKE_SOURCE_DIR}/addin/MessageCatalogue.cpp"
    "${CMAKE_SOURCE_DIR}/qr/Types.h" "${CMAKE_SOURCE_DIR}/tests/module_tables_Lumvaro64.txt"
    "${CMAKE_SOURCE_DIR}/tests/module_needs_Lumvaro64.txt"
    "${CMAKE_SOURCE_DIR}/tests/module_needs_Lumvaro32.txt")
endfunction()
