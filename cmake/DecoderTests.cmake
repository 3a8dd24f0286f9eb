# Tests against independent QR Code software, native builds only: segno (Debian's python3-segno)
# makes reference symbols, and zbar and zxing-cpp decode ours.

# Both through pkg-config: ZXing's own CMake package cannot be found twice in one project, and
# other parts of the build use it.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZBAR REQUIRED IMPORTED_TARGET zbar)
pkg_check_modules(ZXING REQUIRED IMPORTED_TARGET zxing)

lumvaro_test(qr_reference LIBS lumvaro_pipeline PkgConfig::ZBAR PkgConfig::ZXING)

set(LUMVARO_SEGNO_SYMBOLS "${CMAKE_BINARY_DIR}/segno_symbols.txt")
add_test(NAME qr_segno_symbols
  COMMAND /usr/bin/python3 "${CMAKE_SOURCE_DIR}/tests/qr_reference/segno_symbols.py"
          "${LUMVARO_SEGNO_SYMBOLS}")
set_tests_properties(qr_segno_symbols PROPERTIES FIXTURES_SETUP segno_symbols)
set_tests_properties(qr_reference PROPERTIES FIXTURES_REQUIRED segno_symbols)
set_property(TEST qr_reference APPEND PROPERTY ENVIRONMENT
  "LUMVARO_SEGNO_SYMBOLS=${LUMVARO_SEGNO_SYMBOLS}")

# The component's PNGs, obtained through the host simulator, read back by both decoders; zlib
# walks their deflate blocks.
find_package(ZLIB REQUIRED)
lumvaro_test(addin_decode LIBS hostsim lodepng PkgConfig::ZBAR PkgConfig::ZXING ZLIB::ZLIB)
add_dependencies(addin_decode_tests ${LUMVARO_MODULE})

# lumvaro-qr's drawing of the symbol, read by zbar.
lumvaro_test(cli_decode LIBS hostsim lodepng PkgConfig::ZBAR PkgConfig::ZXING)
add_dependencies(cli_decode_tests lumvaro-qr)
