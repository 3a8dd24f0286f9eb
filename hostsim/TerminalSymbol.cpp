/*
 * Recovers the module grid of a QR Code from its PNG and renders that grid as text. The reader
 * decodes to 8-bit grey, derives the module size from the light border and then samples one pixel
 * per module. The drawing works from the resulting grid alone and needs no image.
 */
#include "TerminalSymbol.h"

#include <lodepng.h>

namespace tool {

std::optional<SymbolModules> ReadModules(std::span<const uint8_t> png) {
  std::vector<unsigned char> pixels;
  unsigned width = 0;
  unsigned height = 0;
  if (lodepng::decode(pixels, width, height, png.data(), png.size(), LCT_GREY, 8) != 0 ||
      width != height || width == 0) {
    return std::nullopt;
  }
  const auto darkPixel = [&](unsigned x, unsigned y) {
    return pixels[static_cast<size_t>(y) * width + x] < 128;
  };
  // The top-left finder pattern starts on the diagonal right after the quiet zone.
  unsigned quietZone = 0;
  while (quietZone < width && !darkPixel(quietZone, quietZone)) ++quietZone;
  SymbolModules symbol;
  // A first dark pixel at (32, 32) means 8 pixels a module, so an image 232 pixels wide has a side
  // of 29. An image with no dark diagonal pixel gives a side of 4 at best and fails the size test
  // below.
  symbol.moduleSize = quietZone / 4;
  if (symbol.moduleSize == 0 || quietZone % 4 != 0 || width % symbol.moduleSize != 0) {
    return std::nullopt;
  }
  symbol.side = width / symbol.moduleSize;
  // Version 1 has 21 modules and each further version adds four: 29 - 8 - 17 = 4 is version 1, 33
  // gives 8, version 2.
  if (symbol.side < 21 + 8 || (symbol.side - 8 - 17) % 4 != 0) return std::nullopt;
  symbol.dark.resize(static_cast<size_t>(symbol.side) * symbol.side);
  for (unsigned y = 0; y < symbol.side; ++y) {
    for (unsigned x = 0; x < symbol.side; ++x) {
      symbol.dark[static_cast<size_t>(y) * symbol.side + x] =
          darkPixel(x * symbol.moduleSize, y * symbol.moduleSize);
    }
  }
  return symbol;
}

std::string DrawInHalfBlocks(const SymbolModules& symbol) {
  std::string text;
  for (unsigned y = 0; y < symbol.side; y += 2) {
    for (unsigned x = 0; x < symbol.side; ++x) {
      const bool upperLight = !symbol.Dark(x, y);
      // The side is odd, so the last pass has no lower row: with 29 modules y ends at 28, and the
      // bound keeps row 29 from being indexed.
      const bool lowerLight = y + 1 < symbol.side && !symbol.Dark(x, y + 1);
      if (upperLight && lowerLight) {
        text += "\u2588";  // full block
      } else if (upperLight) {
        text += "\u2580";  // upper half block
      } else if (lowerLight) {
        text += "\u2584";  // lower half block
      } else {
        text += ' ';
      }
    }
    text += '\n';
  }
  return text;
}

}  // namespace tool
