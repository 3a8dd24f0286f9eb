// The scaled image of a symbol: its matrix and the pixels a module. The image itself is never
// held: the PNG writer packs its scanlines a module row at a time (RowPacker.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qr/Types.h"

struct SymbolRaster {
  ModuleMatrix matrix;     // the finished symbol with its quiet zone
  int16_t moduleSize = 0;  // pixels along a module's side
};

// Takes the finished matrix (quiet zone included) as the raster, moduleSize pixels a module.
SymbolRaster ScaleToRaster(ModuleMatrix matrix, int16_t moduleSize);

// Pixels along the image's side: moduleSize x matrix.side.
inline int32_t ImageSide(const SymbolRaster& raster) {
  return raster.matrix.side * raster.moduleSize;
}

// Bytes of a scanline: the filter-type byte, then ceil(side / 8).
inline size_t ScanlineStride(const SymbolRaster& raster) {
  return 1 + (static_cast<size_t>(ImageSide(raster)) + 7) / 8;
}

// One flag per byte of a scanline, set where a match may begin: at the filter-type byte, and for
// each module at the byte where it begins and, if it begins inside that byte, the byte after (but
// not in a large image of small modules). Every other byte lies inside a module and equals the
// byte before it, or is the first whole byte of a module of a few bytes.
std::vector<uint8_t> ModuleStartOffsets(const SymbolRaster& raster);
