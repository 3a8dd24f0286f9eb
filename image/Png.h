// PNG output: the raster as a 1-bit greyscale PNG.
#pragma once

#include <cstdint>
#include <vector>

#include "image/Raster.h"

// Returns the PNG bytes of the raster (empty only when memory runs out).
std::vector<uint8_t> EncodePng(const SymbolRaster& raster);
