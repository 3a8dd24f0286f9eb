// The module raster: each module a square of pixels in image orientation, packed eight pixels a
// byte behind a zero filter byte, with the pad bits zero.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "image/ImageTestSupport.h"
#include "image/Raster.h"
#include "image/RowPacker.h"

namespace {

// Column 2 of row 0, column 0 of row 1 and column 8 of row 8 are dark (cells column by column).
// Nine modules of three pixels give a side of 27: one filter byte and four pixel bytes per
// scanline, the last with five pad bits. The rows are transposed eight at a time: the last row
// comes from a block that overlaps the first, the last column from a block of one.
TEST(ScaleToRaster, WritesRowsOfPackedPixelsInImageOrientation) {
  ModuleMatrix matrix{9, std::vector<uint8_t>(81, kLight)};
  matrix.cells[2 * 9 + 0] = kDark;
  matrix.cells[0 * 9 + 1] = kDark;
  matrix.cells[8 * 9 + 8] = kDark;

  const SymbolRaster raster = ScaleToRaster(matrix, 3);

  ASSERT_EQ(ImageSide(raster), 27);
  ASSERT_EQ(ScanlineStride(raster), 5u);
  const std::vector<uint8_t> light = {0, 0xFF, 0xFF, 0xFF, 0xE0};
  const std::vector<std::vector<uint8_t>> moduleRows = {
      {0, 0xFC, 0x7F, 0xFF, 0xE0},  // light, light, dark, then light
      {0, 0x1F, 0xFF, 0xFF, 0xE0},  // dark, then light
      light,
      light,
      light,
      light,
      light,
      light,
      {0, 0xFF, 0xFF, 0xFF, 0x00},  // light, then dark last
  };
  std::vector<uint8_t> expected;
  for (const std::vector<uint8_t>& row : moduleRows) {
    for (int copy = 0; copy < 3; ++copy) expected.insert(expected.end(), row.begin(), row.end());
  }
  EXPECT_EQ(HoldRaster(raster).scanlines, expected);
}

struct ScaleCase {
  int32_t modules;
  int16_t moduleSize;
};

class ScaleToRasterSizes : public testing::TestWithParam<ScaleCase> {};

// Every pixel shows its module; filter bytes and the bits past the last pixel are 0, including
// where the last module is light.
TEST_P(ScaleToRasterSizes, ShowsEveryModuleAndKeepsPadBitsZero) {
  const auto [modules, moduleSize] = GetParam();
  ModuleMatrix matrix = NoiseMatrix(modules, 7);
  for (int32_t i = 0; i < modules; ++i) matrix.cells[(modules - 1) * modules + i] = kLight;

  const SymbolRaster raster = ScaleToRaster(matrix, moduleSize);
  const RowPacker packer = MakeRowPacker(raster);

  const int32_t side = modules * moduleSize;
  ASSERT_EQ(ImageSide(raster), side);
  const size_t stride = ScanlineStride(raster);
  ASSERT_EQ(stride, 1 + (static_cast<size_t>(side) + 7) / 8);
  const int padBits = static_cast<int>(stride - 1) * 8 - side;
  const HeldRaster held = HoldRaster(raster);
  for (int32_t y = 0; y < side; ++y) {
    const uint8_t* line = held.scanlines.data() + static_cast<size_t>(y) * stride;
    ASSERT_EQ(line[0], 0) << "row " << y;
    ASSERT_EQ(line[stride - 1] & ((1 << padBits) - 1), 0) << "row " << y;
  }
  const auto wrong = FirstPixelNotShowingItsModule(
      matrix, side, moduleSize,
      [&held](int32_t x, int32_t y, bool dark) { return RasterPixelIsDark(held, x, y) == dark; });
  if (wrong) FAIL() << "pixel " << wrong->first << ", " << wrong->second;

  // Each module row packed on its own, into a buffer with just the slack past the line, is the
  // same.
  std::vector<uint8_t> padded(stride + kPackSlack);
  for (int32_t row = 0; row < modules; ++row) {
    PackModuleRow(packer, static_cast<size_t>(row), padded.data());
    const uint8_t* line = held.scanlines.data() + static_cast<size_t>(row * moduleSize) * stride;
    ASSERT_TRUE(std::equal(line, line + stride, padded.begin())) << "module row " << row;
  }
}

INSTANTIATE_TEST_SUITE_P(Sides, ScaleToRasterSizes,
                         testing::Values(ScaleCase{29, 1}, ScaleCase{29, 3}, ScaleCase{29, 6},
                                         ScaleCase{33, 8}, ScaleCase{77, 13}, ScaleCase{185, 20},
                                         // Groups of 8, 4, 2 and 1 modules looked up as whole
                                         // bytes, up to the largest group and one past it.
                                         ScaleCase{185, 1}, ScaleCase{185, 7}, ScaleCase{185, 9},
                                         ScaleCase{185, 10}, ScaleCase{185, 12}, ScaleCase{77, 64},
                                         ScaleCase{29, 128}, ScaleCase{29, 136}),
                         ModulesBySizeName<ScaleCase>);

}  // namespace
