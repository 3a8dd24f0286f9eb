/*
 * Encodes the bytes, fits whole pixels per module, then hands the matrix on as a raster, stopping
 * at the first failure.
 */
#include "image/SymbolImage.h"

#include <utility>

#include "qr/Encoder.h"

SymbolImage BuildSymbolImage(std::string bytes, CorrectionLevel level, int16_t imageSize) {
  EncodeResult encoded = EncodeSymbol(std::move(bytes), level);
  auto* symbol = std::get_if<QrSymbol>(&encoded);
  if (symbol == nullptr) return ImageError::kTextTooLong;  // the encoder's only failure

  // Rounds down: imageSize 300 over side 29 gives 10, a 290-pixel image; an imageSize below the
  // side gives 0.
  const auto moduleSize = static_cast<int16_t>(imageSize / symbol->matrix.side);
  if (moduleSize <= 0) return ImageError::kImageTooSmall;

  return ScaleToRaster(std::move(symbol->matrix), moduleSize);
}
