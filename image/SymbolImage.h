// The symbol pipeline's driver: a text's bytes in, scaled raster out.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "image/Raster.h"
#include "qr/Types.h"

// Why there is no image. A text too long is reported as such even when the image would be too
// small as well.
enum class ImageError : uint8_t {
  kTextTooLong,    // no version holds the bytes at the level
  kImageTooSmall,  // not even one pixel per module fits imageSize
};

using SymbolImage = std::variant<SymbolRaster, ImageError>;

// Encodes the bytes at the level (taking them over, as EncodeSymbol does) and scales the symbol
// into the largest whole number of pixels per module that fits imageSize.
SymbolImage BuildSymbolImage(std::string bytes, CorrectionLevel level, int16_t imageSize);
