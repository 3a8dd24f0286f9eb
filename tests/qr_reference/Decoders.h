// The two independent decoders, zbar and zxing-cpp, over an 8-bit grey image (rows from the top,
// dark 0, light 255). Each gives the symbol's raw bytes, or "<not decoded>".
#pragma once

#include <zbar.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>
#if __has_include(<ZXing/Version.h>)
#include <ZXing/Version.h>
#else
#include <ZXing/ZXVersion.h>
#endif

#include <cstdint>
#include <string>

namespace decoders {

// zxing-cpp 2 reports no symbol that holds no bytes (its reader finds nothing, errors asked for
// or not); zxing-cpp 1 (Debian 12) and zbar read it.
constexpr bool kZxingReadsEmptySymbols = ZXING_VERSION_MAJOR < 2;

inline std::string Zxing(const uint8_t* pixels, int side) {
  // zxing-cpp 2.2 renamed DecodeHints to ReaderOptions and deprecated the old name.
#if ZXING_VERSION_MAJOR > 2 || (ZXING_VERSION_MAJOR == 2 && ZXING_VERSION_MINOR >= 2)
  ZXing::ReaderOptions options;
#else
  ZXing::DecodeHints options;
#endif
  options.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(pixels, side, side, ZXing::ImageFormat::Lum), options);
  if (!result.isValid()) return "<not decoded>";
  const ZXing::ByteArray& bytes = result.bytes();
  return std::string(bytes.begin(), bytes.end());
}

inline std::string Zbar(const uint8_t* pixels, int side) {
  using namespace zbar;  // zbar.h puts its C interface there when compiled as C++
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // Raw bytes, without a guess at their character set.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* image = zbar_image_create();
  zbar_image_set_format(image, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(image, static_cast<unsigned>(side), static_cast<unsigned>(side));
  zbar_image_set_data(image, pixels, static_cast<unsigned long>(side) * static_cast<unsigned>(side),
                      nullptr);
  std::string decoded = "<not decoded>";
  if (zbar_scan_image(scanner, image) > 0) {
    const zbar_symbol_t* symbol = zbar_image_first_symbol(image);
    decoded.assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
  }
  zbar_image_destroy(image);
  zbar_image_scanner_destroy(scanner);
  return decoded;
}

}  // namespace decoders
