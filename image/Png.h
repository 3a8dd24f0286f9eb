// PNG output: the raster as a 1-bit greyscale PNG, and a copy of it in a file.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "image/Raster.h"

// Returns the PNG bytes of the raster (empty only when memory runs out). When fileName names a
// file that can be written, the same bytes are written there; a failed write leaves no file.
std::vector<uint8_t> EncodePng(const SymbolRaster& raster, std::u16string_view fileName);
