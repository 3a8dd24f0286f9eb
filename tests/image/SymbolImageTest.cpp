// The pipeline driver: the image side is the largest whole multiple of the symbol's width not
// above the size asked for, "too long" and "too small" come back as values, and the raster is
// the finished symbol with its quiet zone.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <variant>

#include "image/ImageTestSupport.h"
#include "image/SymbolImage.h"
#include "qr/Encoder.h"
#include "support/ComponentFacts.h"

namespace {

// The most that version 40 holds at level L, and one byte more.
const std::string kVersion40Text(facts::kMostBytes[0], 'U');
const std::string kTooLongText(facts::kMostBytes[0] + 1, 'U');

struct SizeCase {
  const char* name;
  std::string text;
  CorrectionLevel level;
  int16_t imageSize;
  int32_t side;  // 0 when the build fails
  std::optional<ImageError> error;
};

class BuildSymbolImageSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(BuildSymbolImageSizes, ScalesByTheLargestWholeModuleSize) {
  const SizeCase& c = GetParam();
  const SymbolImage image = BuildSymbolImage(c.text, c.level, c.imageSize);

  const auto* error = std::get_if<ImageError>(&image);
  EXPECT_EQ(error == nullptr ? std::nullopt : std::optional(*error), c.error);
  if (c.side == 0) {
    EXPECT_TRUE(std::holds_alternative<ImageError>(image));
  } else {
    ASSERT_TRUE(std::holds_alternative<SymbolRaster>(image));
    const SymbolRaster& raster = std::get<SymbolRaster>(image);
    EXPECT_EQ(ImageSide(raster), c.side);
    EXPECT_EQ(raster.matrix.side * raster.moduleSize, c.side);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildSymbolImageSizes,
    testing::Values(
        SizeCase{"OnePixelPerModule", "A", CorrectionLevel::L, 29, 29, std::nullopt},
        SizeCase{"OnePixelShort", "A", CorrectionLevel::L, 28, 0, ImageError::kImageTooSmall},
        SizeCase{"RoundsDownToWholeModules", "A", CorrectionLevel::L, 200, 174, std::nullopt},
        SizeCase{"ZeroSize", "A", CorrectionLevel::H, 0, 0, ImageError::kImageTooSmall},
        SizeCase{"NegativeSize", "A", CorrectionLevel::L, -100, 0, ImageError::kImageTooSmall},
        SizeCase{"LargestImage", "A", CorrectionLevel::L, 32767, 32741, std::nullopt},
        SizeCase{"Version40Fits", kVersion40Text, CorrectionLevel::L, 185, 185, std::nullopt},
        SizeCase{"Version40OnePixelShort", kVersion40Text, CorrectionLevel::L, 184, 0,
                 ImageError::kImageTooSmall},
        SizeCase{"TooLongAndLargeEnough", kTooLongText, CorrectionLevel::L, 32767, 0,
                 ImageError::kTextTooLong},
        SizeCase{"TooLongAndTooSmall", kTooLongText, CorrectionLevel::L, 1, 0,
                 ImageError::kTextTooLong},
        SizeCase{"TooLongForLevelH", std::string(facts::kMostBytes[3] + 1, 'U'), CorrectionLevel::H,
                 32767, 0, ImageError::kTextTooLong}),
    [](const testing::TestParamInfo<SizeCase>& caseInfo) {
      return std::string(caseInfo.param.name);
    });

// The raster is the finished symbol, quiet zone included, each module a square of pixels.
TEST(BuildSymbolImage, DrawsTheFinishedSymbolWithItsQuietZone) {
  const std::string text = "https://example.org/Lumvaro?q=QR";
  constexpr CorrectionLevel kLevel = CorrectionLevel::Q;
  constexpr int16_t kImageSize = 500;

  const EncodeResult encoded = EncodeSymbol(text, kLevel);
  ASSERT_TRUE(std::holds_alternative<QrSymbol>(encoded));
  const ModuleMatrix& matrix = std::get<QrSymbol>(encoded).matrix;
  const int32_t moduleSize = kImageSize / matrix.side;

  const SymbolImage image = BuildSymbolImage(text, kLevel, kImageSize);
  ASSERT_TRUE(std::holds_alternative<SymbolRaster>(image));
  const SymbolRaster& raster = std::get<SymbolRaster>(image);
  const HeldRaster held = HoldRaster(raster);

  ASSERT_EQ(ImageSide(raster), moduleSize * matrix.side);
  const int32_t quiet = 4 * moduleSize;
  for (int32_t y = 0; y < ImageSide(raster); ++y) {
    for (int32_t x = 0; x < ImageSide(raster); ++x) {
      const bool inQuietZone = x < quiet || y < quiet || x >= ImageSide(raster) - quiet ||
                               y >= ImageSide(raster) - quiet;
      if (inQuietZone && RasterPixelIsDark(held, x, y)) FAIL() << "pixel " << x << ", " << y;
      if (RasterPixelIsDark(held, x, y) !=
          MatrixCellIsDark(matrix, x / moduleSize, y / moduleSize)) {
        FAIL() << "pixel " << x << ", " << y;
      }
    }
  }
  // The finder patterns' outer corners sit right inside the quiet zone.
  EXPECT_TRUE(RasterPixelIsDark(held, quiet, quiet));
  EXPECT_TRUE(RasterPixelIsDark(held, ImageSide(raster) - quiet - 1, quiet));
  EXPECT_TRUE(RasterPixelIsDark(held, quiet, ImageSide(raster) - quiet - 1));
}

}  // namespace
