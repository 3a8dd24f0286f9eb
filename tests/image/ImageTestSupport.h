// Hand-made matrices and raster reading shared by the image tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image/Raster.h"
#include "image/RowPacker.h"
#include "qr/Types.h"

// A matrix of dark and light cells without any symmetry, so that a swapped column and row or a
// mirrored image shows.
inline ModuleMatrix NoiseMatrix(int32_t side, uint32_t seed) {
  ModuleMatrix matrix{side, std::vector<uint8_t>(static_cast<size_t>(side) * side)};
  std::minstd_rand random(seed);
  for (uint8_t& cell : matrix.cells) cell = (random() >> 8) & 1 ? kDark : kLight;
  return matrix;
}

inline bool MatrixCellIsDark(const ModuleMatrix& matrix, int32_t column, int32_t row) {
  return matrix.cells[static_cast<size_t>(column) * matrix.side + row] == kDark;
}

// The whole image of a raster, every scanline, as the component never holds it.
struct HeldRaster {
  int32_t side = 0;
  size_t stride = 0;
  std::vector<uint8_t> scanlines;
};

inline HeldRaster HoldRaster(const SymbolRaster& raster) {
  const RowPacker packer = MakeRowPacker(raster);
  HeldRaster held{ImageSide(raster), packer.stride, {}};
  // The packer may write over the slack past the last scanline.
  held.scanlines.resize(static_cast<size_t>(held.side) * held.stride + kPackSlack);
  for (size_t y = 0; y < static_cast<size_t>(held.side); ++y) {
    PackModuleRow(packer, y / packer.moduleSize, held.scanlines.data() + y * held.stride);
  }
  held.scanlines.resize(static_cast<size_t>(held.side) * held.stride);
  return held;
}

// Reads the raster the way a PNG decoder reads the scanlines: bit 0 is dark.
inline bool RasterPixelIsDark(const HeldRaster& raster, int32_t x, int32_t y) {
  const uint8_t packed = raster.scanlines[static_cast<size_t>(y) * raster.stride + 1 + x / 8];
  return ((packed >> (7 - x % 8)) & 1) == 0;
}

// The first pixel (x, y) of a side × side image, `moduleSize` pixels a module, that does not show
// its module of `matrix`; nothing when every pixel does. shows(x, y, dark) tells whether the
// pixel shows a dark (or light) module.
template <class Shows>
std::optional<std::pair<int32_t, int32_t>> FirstPixelNotShowingItsModule(const ModuleMatrix& matrix,
                                                                         int32_t side,
                                                                         int32_t moduleSize,
                                                                         Shows shows) {
  for (int32_t y = 0; y < side; ++y) {
    for (int32_t x = 0; x < side; ++x) {
      if (!shows(x, y, MatrixCellIsDark(matrix, x / moduleSize, y / moduleSize))) {
        return std::pair{x, y};
      }
    }
  }
  return std::nullopt;
}

// Test names "<modules>x<moduleSize>" for cases that have those two fields.
template <class Case>
std::string ModulesBySizeName(const testing::TestParamInfo<Case>& caseInfo) {
  return std::to_string(caseInfo.param.modules) + "x" + std::to_string(caseInfo.param.moduleSize);
}
