// The PNG output: signature, IHDR, IDAT and IEND with valid CRCs, a 1-bit greyscale header, and
// an image an independent decoder reads back as the raster's modules, up to the largest size.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "image/ImageTestSupport.h"
#include "image/Png.h"
#include "image/Raster.h"
#include "support/Adler32.h"

namespace {

uint32_t BigEndian32(const uint8_t* bytes) {
  return uint32_t{bytes[0]} << 24 | uint32_t{bytes[1]} << 16 | uint32_t{bytes[2]} << 8 |
         uint32_t{bytes[3]};
}

struct Chunk {
  std::string type;
  std::vector<uint8_t> data;
};

// Splits a PNG into its chunks, checking the signature, the framing and every CRC on the way.
std::vector<Chunk> ReadChunks(const std::vector<uint8_t>& png) {
  static constexpr uint8_t kSignature[] = {137, 80, 78, 71, 13, 10, 26, 10};
  std::vector<Chunk> chunks;
  EXPECT_GE(png.size(), sizeof kSignature);
  if (png.size() < sizeof kSignature) return chunks;
  EXPECT_EQ(std::memcmp(png.data(), kSignature, sizeof kSignature), 0);
  size_t at = sizeof kSignature;
  while (at < png.size()) {
    if (png.size() - at < 12) {
      ADD_FAILURE() << "truncated chunk at " << at;
      break;
    }
    const size_t length = BigEndian32(&png[at]);
    if (png.size() - at - 12 < length) {
      ADD_FAILURE() << "chunk at " << at << " runs past the end";
      break;
    }
    const uint8_t* type = &png[at + 4];
    Chunk& chunk = chunks.emplace_back();
    chunk.type.assign(type, type + 4);
    chunk.data.assign(type + 4, type + 4 + length);
    EXPECT_EQ(BigEndian32(type + 4 + length), lodepng_crc32(type, 4 + length))
        << chunk.type << " CRC";
    at += 12 + length;
  }
  return chunks;
}

// Signature, exactly IHDR, IDAT and IEND, a 1-bit greyscale header, and one zlib stream that
// inflates to the raster's scanlines, every one unfiltered.
void ExpectPngOfScanlines(const std::vector<uint8_t>& png, const SymbolRaster& raster) {
  const std::vector<Chunk> chunks = ReadChunks(png);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].type, "IHDR");
  EXPECT_EQ(chunks[1].type, "IDAT");
  EXPECT_EQ(chunks[2].type, "IEND");
  EXPECT_TRUE(chunks[2].data.empty());

  const std::vector<uint8_t>& header = chunks[0].data;
  ASSERT_EQ(header.size(), 13u);
  const auto side = static_cast<size_t>(ImageSide(raster));
  const size_t stride = ScanlineStride(raster);
  EXPECT_EQ(BigEndian32(&header[0]), static_cast<uint32_t>(side));
  EXPECT_EQ(BigEndian32(&header[4]), static_cast<uint32_t>(side));
  const std::vector<uint8_t> fields(header.begin() + 8, header.end());
  EXPECT_EQ(fields, (std::vector<uint8_t>{1, 0, 0, 0, 0}))
      << "bit depth, colour type, compression, filter, interlace";

  const std::vector<uint8_t>& zlib = chunks[1].data;
  ASSERT_GE(zlib.size(), 6u);
  EXPECT_EQ(zlib[0], 0x78) << "deflate with a 32 KiB window";
  EXPECT_EQ((zlib[0] << 8 | zlib[1]) % 31, 0) << "header check bits";
  EXPECT_EQ(zlib[1] & 0x20, 0) << "no preset dictionary";
  std::vector<uint8_t> scanlines;
  ASSERT_EQ(lodepng::decompress(scanlines, zlib), 0u);
  EXPECT_EQ(BigEndian32(&zlib[zlib.size() - 4]), Adler32(scanlines));

  ASSERT_EQ(scanlines.size(), side * stride);
  for (size_t row = 0; row < side; ++row) {
    ASSERT_EQ(scanlines[row * stride], 0) << "filter byte of row " << row;
  }
  EXPECT_TRUE(scanlines == HoldRaster(raster).scanlines);
}

struct PngCase {
  int32_t modules;
  int16_t moduleSize;
};

class PngOfRaster : public testing::TestWithParam<PngCase> {
 protected:
  void SetUp() override {
    matrix_ = NoiseMatrix(GetParam().modules, 11);
    raster_ = ScaleToRaster(matrix_, GetParam().moduleSize);
    const PngImage png = EncodePng(raster_);
    png_.assign(png.bytes.begin(), png.bytes.end());
    ASSERT_FALSE(png_.empty());
  }

  ModuleMatrix matrix_;
  SymbolRaster raster_;
  std::vector<uint8_t> png_;
};

TEST_P(PngOfRaster, HoldsTheScanlinesAsOneBitGreyscale) { ExpectPngOfScanlines(png_, raster_); }

// An independent decoder sees module (x / moduleSize, y / moduleSize) at pixel (x, y).
TEST_P(PngOfRaster, DecodesToTheScaledModules) {
  std::vector<uint8_t> grey;
  unsigned width = 0;
  unsigned height = 0;
  ASSERT_EQ(lodepng::decode(grey, width, height, png_, LCT_GREY, 8), 0u);
  const int32_t side = ImageSide(raster_);
  ASSERT_EQ(width, static_cast<unsigned>(side));
  ASSERT_EQ(height, static_cast<unsigned>(side));
  const auto wrong = FirstPixelNotShowingItsModule(
      matrix_, side, GetParam().moduleSize, [&](int32_t x, int32_t y, bool dark) {
        return grey[static_cast<size_t>(y) * side + x] == (dark ? 0 : 255);
      });
  if (wrong) FAIL() << "pixel " << wrong->first << ", " << wrong->second;
}

// Sides 29, 87, 174, 1001 and 3700 as real symbols have them; the last raster is noise at one
// pixel per module, which hardly compresses.
INSTANTIATE_TEST_SUITE_P(Sides, PngOfRaster,
                         testing::Values(PngCase{29, 1}, PngCase{29, 3}, PngCase{29, 6},
                                         PngCase{77, 13}, PngCase{185, 20}, PngCase{4001, 1}),
                         ModulesBySizeName<PngCase>);

// The largest image a caller can ask for: its packed raster and PNG fit a 32-bit process.
TEST(PngOfLargestRaster, HoldsTheScanlines) {
  const SymbolRaster raster = ScaleToRaster(NoiseMatrix(185, 13), 177);
  ASSERT_EQ(ImageSide(raster), 32745);
  const PngImage image = EncodePng(raster);
  const std::vector<uint8_t> png(image.bytes.begin(), image.bytes.end());
  ASSERT_FALSE(png.empty());
  ExpectPngOfScanlines(png, raster);
}

}  // namespace
