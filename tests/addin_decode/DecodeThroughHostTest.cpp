// What the platform gets back, read by two independent decoders: the PNG from GenerateQRCode,
// called through the slots, decodes with zbar and with zxing-cpp to the text's UTF-8 bytes.
#include <gtest/gtest.h>
#include <zbar.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <string>

#include "addin/AddinTest.h"
#include "addin/SymbolSamples.h"

namespace addin_test {
namespace {

std::string DecodeWithZxing(const GreyImage& image) {
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const int side = static_cast<int>(image.side);
  const ZXing::Result result = ZXing::ReadBarcode(
      ZXing::ImageView(image.pixels.data(), side, side, ZXing::ImageFormat::Lum), hints);
  if (!result.isValid()) return "<not decoded>";
  return std::string(result.bytes().begin(), result.bytes().end());
}

std::string DecodeWithZbar(const GreyImage& image) {
  using namespace zbar;
  zbar_image_scanner_t* scanner = zbar_image_scanner_create();
  zbar_image_scanner_set_config(scanner, ZBAR_NONE, ZBAR_CFG_ENABLE, 0);
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_ENABLE, 1);
  // The raw bytes, without a guess at their character set.
  zbar_image_scanner_set_config(scanner, ZBAR_QRCODE, ZBAR_CFG_BINARY, 1);
  zbar_image_t* zimage = zbar_image_create();
  zbar_image_set_format(zimage, zbar_fourcc('Y', '8', '0', '0'));
  zbar_image_set_size(zimage, image.side, image.side);
  zbar_image_set_data(zimage, image.pixels.data(), image.pixels.size(), nullptr);
  std::string decoded = "<not decoded>";
  if (zbar_scan_image(scanner, zimage) > 0) {
    const zbar_symbol_t* symbol = zbar_image_first_symbol(zimage);
    decoded.assign(zbar_symbol_get_data(symbol), zbar_symbol_get_data_length(symbol));
  }
  zbar_image_destroy(zimage);
  zbar_image_scanner_destroy(scanner);
  return decoded;
}

class DecodeThroughHostTest : public HostTest {};

TEST_F(DecodeThroughHostTest, DecodersReadBackTheTextsBytes) {
  for (const SymbolSample& sample : SymbolSamples()) {
    const GreyImage image =
        DecodePng(TakePng(addin.GenerateQRCode(sample.text, sample.level, sample.size)));
    ASSERT_GT(image.side, 0u) << sample.name;
    const std::string utf8 = hostsim::ToUtf8(sample.text);
    EXPECT_EQ(DecodeWithZbar(image), utf8) << sample.name << " with zbar";
    EXPECT_EQ(DecodeWithZxing(image), utf8) << sample.name << " with zxing-cpp";
    // The images the other builds must match.
    EXPECT_EQ(Fingerprint(image), sample.fingerprint) << sample.name;
  }
}

}  // namespace
}  // namespace addin_test
