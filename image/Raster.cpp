#include "image/Raster.h"

#include <utility>

SymbolRaster ScaleToRaster(ModuleMatrix matrix, int16_t moduleSize) {
  // The driver never asks for this; an empty raster keeps a negative size out of the scanlines.
  if (moduleSize <= 0 || matrix.side <= 0) return {};
  return {std::move(matrix), moduleSize};
}

std::vector<uint8_t> ModuleStartOffsets(const SymbolRaster& raster) {
  const auto scale = static_cast<size_t>(raster.moduleSize);
  const size_t stride = ScanlineStride(raster);
  std::vector<uint8_t> starts(stride, 0);
  starts[0] = 1;
  // The byte after a mid-byte edge begins the module's whole bytes. In a large image of small
  // modules its matches mostly take the place of longer ones from the next edge, and it adds a
  // third more places to hash: there it is left out. Measured on the 203 images of
  // scripts/png-sizes.sh, that made the set smaller and no image larger.
  constexpr int32_t kLargeImageSide = 2000;
  constexpr size_t kLargeModule = 64;
  const bool searchByteAfter = ImageSide(raster) < kLargeImageSide || scale >= kLargeModule;
  for (size_t module = 0; module < static_cast<size_t>(raster.matrix.side); ++module) {
    const size_t firstPixel = module * scale;
    const size_t edge = 1 + firstPixel / 8;
    starts[edge] = 1;
    if (firstPixel % 8 != 0 && searchByteAfter && edge + 1 < stride) starts[edge + 1] = 1;
  }
  return starts;
}
