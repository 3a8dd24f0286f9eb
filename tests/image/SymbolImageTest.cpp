#include <gtest/gtest.h>

#include <string>

#include "image/ImageTestSupport.h"
#include "image/SymbolImage.h"
#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"
#include "qr/Tables.h"

namespace {

BitString Bits(const std::string& text) {
  BitString bits;
  for (const unsigned char byte : text) {
    for (int bit = 7; bit >= 0; --bit) bits += ((byte >> bit) & 1) ? '1' : '0';
  }
  return bits;
}

// 2953 bytes is the most that version 40 holds at level L.
const std::string kVersion40Text(2953, 'U');
const std::string kTooLongText(2954, 'U');

struct SizeCase {
  const char* name;
  std::string text;
  CorrectionLevel level;
  int16_t imageSize;
  int32_t side;  // 0 when the build fails
  int error;
};

class BuildSymbolImageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(BuildSymbolImageSizes, ScalesByTheLargestWholeModuleSize) {
  const SizeCase& c = GetParam();
  SymbolRaster raster;
  raster.side = -7;  // must survive a failed build
  LastGenerationError = kNoGenerationError;

  const bool built = BuildSymbolImage(Bits(c.text), c.level, c.imageSize, raster);

  EXPECT_EQ(LastGenerationError, c.error);
  if (c.side == 0) {
    EXPECT_FALSE(built);
    EXPECT_EQ(raster.side, -7);
    EXPECT_TRUE(raster.matrix.cells.empty());
  } else {
    EXPECT_TRUE(built);
    EXPECT_EQ(raster.side, c.side);
    EXPECT_EQ(raster.matrix.side * raster.moduleSize, c.side);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSymbolImageSizes,
    testing::Values(SizeCase{"OnePixelPerModule", "A", 0, 29, 29, kNoGenerationError},
                    SizeCase{"OnePixelShort", "A", 0, 28, 0, kImageTooSmall},
                    SizeCase{"RoundsDownToWholeModules", "A", 0, 200, 174, kNoGenerationError},
                    SizeCase{"ZeroSize", "A", 3, 0, 0, kImageTooSmall},
                    SizeCase{"NegativeSize", "A", 0, -100, 0, kImageTooSmall},
                    SizeCase{"LargestImage", "A", 0, 32767, 32741, kNoGenerationError},
                    SizeCase{"Version40Fits", kVersion40Text, 0, 185, 185, kNoGenerationError},
                    SizeCase{"Version40OnePixelShort", kVersion40Text, 0, 184, 0, kImageTooSmall},
                    SizeCase{"TooLongAndLargeEnough", kTooLongText, 0, 32767, 0, kTextTooLong},
                    SizeCase{"TooLongAndTooSmall", kTooLongText, 0, 1, 0, kTextTooLong},
                    SizeCase{"TooLongForLevelH", std::string(1274, 'U'), 3, 32767, 0,
                             kTextTooLong}),
    [](const testing::TestParamInfo<SizeCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

// The raster is the finished symbol, quiet zone included, each module a square of pixels.
TEST(BuildSymbolImage, DrawsTheFinishedSymbolWithItsQuietZone) {
  const std::string text = "https://example.org/Lumvaro?q=QR";
  constexpr CorrectionLevel kLevel = 2;
  constexpr int16_t kImageSize = 500;

  int16_t bitCount = 0;
  int16_t versionIndex = 0;
  const CodewordBits bits = EncodeCodewords(Bits(text), kLevel, bitCount, versionIndex);
  ASSERT_FALSE(bits.empty());
  const int16_t symbolSize = SymbolSizes[versionIndex];
  ModuleMatrix matrix = LayOutFunctionPatterns(versionIndex);
  SelectMask(matrix, bits, kLevel, bitCount, symbolSize);
  const int32_t moduleSize = kImageSize / (symbolSize + 8);

  SymbolRaster raster;
  ASSERT_TRUE(BuildSymbolImage(Bits(text), kLevel, kImageSize, raster));
  const HeldRaster held = HoldRaster(raster);

  ASSERT_EQ(raster.side, moduleSize * matrix.side);
  const int32_t quiet = 4 * moduleSize;
  for (int32_t y = 0; y < raster.side; ++y) {
    for (int32_t x = 0; x < raster.side; ++x) {
      const bool inQuietZone =
          x < quiet || y < quiet || x >= raster.side - quiet || y >= raster.side - quiet;
      if (inQuietZone && RasterPixelIsDark(held, x, y)) FAIL() << "pixel " << x << ", " << y;
      if (RasterPixelIsDark(held, x, y) !=
          MatrixCellIsDark(matrix, x / moduleSize, y / moduleSize)) {
        FAIL() << "pixel " << x << ", " << y;
      }
    }
  }
  // The finder patterns' outer corners sit right inside the quiet zone.
  EXPECT_TRUE(RasterPixelIsDark(held, quiet, quiet));
  EXPECT_TRUE(RasterPixelIsDark(held, raster.side - quiet - 1, quiet));
  EXPECT_TRUE(RasterPixelIsDark(held, quiet, raster.side - quiet - 1));
}

}  // namespace
