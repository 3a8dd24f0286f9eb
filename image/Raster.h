// The scaled image of a symbol, kept in PNG scanline form so that it is never larger than the
// packed image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qr/Types.h"

// side scanlines from the top row down, each `stride` bytes: the PNG filter-type byte 0, then
// ceil(side / 8) bytes of pixels packed most significant bit first from the left, bit 0 dark and
// bit 1 light, the unused low bits of the last byte 0.
struct SymbolRaster {
  int32_t side = 0;
  size_t stride = 0;
  std::unique_ptr<uint8_t[]> scanlines;
};

// Scales the finished matrix (quiet zone included) into the raster, moduleSize pixels per module.
void ScaleToRaster(SymbolRaster& raster, const ModuleMatrix& matrix, int16_t moduleSize);
