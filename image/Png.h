// PNG output: the raster as a 1-bit greyscale PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "image/Raster.h"

// Returns the PNG bytes of the raster (empty only when memory runs out). The raster is taken
// over: once the packer holds its module rows as bits, its matrix goes, before the deflater asks
// for its memory.
std::vector<uint8_t> EncodePng(SymbolRaster raster);
