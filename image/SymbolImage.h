// The symbol pipeline's driver: text bits in, scaled raster out.
#pragma once

#include <cstdint>

#include "image/Raster.h"
#include "qr/Types.h"

// Encodes dataBits at the level and scales the symbol into the largest whole number of pixels per
// module that fits imageSize. On false the raster is untouched and LastGenerationError says why.
bool BuildSymbolImage(BitString dataBits, CorrectionLevel level, int16_t imageSize,
                      SymbolRaster& raster);
