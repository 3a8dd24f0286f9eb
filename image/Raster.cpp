#include "image/Raster.h"

#include <cstring>

namespace {

// Sets the bits of pixels [first, first + count) of a packed scanline: a light run.
void MarkLight(uint8_t* pixels, size_t first, size_t count) {
  size_t x = first;
  const size_t end = first + count;
  for (; x < end && (x & 7) != 0; ++x) pixels[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
  if (const size_t wholeBytes = (end - x) >> 3; wholeBytes > 0) {
    std::memset(pixels + (x >> 3), 0xFF, wholeBytes);
    x += wholeBytes << 3;
  }
  for (; x < end; ++x) pixels[x >> 3] |= static_cast<uint8_t>(0x80u >> (x & 7));
}

}  // namespace

void ScaleToRaster(SymbolRaster& raster, const ModuleMatrix& matrix, int16_t moduleSize) {
  // The driver never asks for this; an empty raster keeps a negative size out of the allocation.
  if (moduleSize <= 0 || matrix.side <= 0) {
    raster = SymbolRaster{};
    return;
  }
  const size_t modules = static_cast<size_t>(matrix.side);
  const size_t scale = static_cast<size_t>(moduleSize);
  const size_t side = modules * scale;
  const size_t stride = 1 + (side + 7) / 8;

  // Every byte is written below: the filter byte and the pad bits by the memset of each module
  // row's scanline, the other rows of the module by copying it.
  auto scanlines = std::make_unique_for_overwrite<uint8_t[]>(side * stride);
  for (size_t row = 0; row < modules; ++row) {
    uint8_t* line = scanlines.get() + row * scale * stride;
    std::memset(line, 0, stride);
    for (size_t column = 0; column < modules; ++column) {
      if (matrix.cells[column * modules + row] != kDark) MarkLight(line + 1, column * scale, scale);
    }
    for (size_t copy = 1; copy < scale; ++copy) std::memcpy(line + copy * stride, line, stride);
  }

  raster.side = static_cast<int32_t>(side);
  raster.stride = stride;
  raster.scanlines = std::move(scanlines);
}
