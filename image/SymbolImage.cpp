#include "image/SymbolImage.h"

#include <utility>

#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"
#include "qr/Tables.h"

bool BuildSymbolImage(BitString dataBits, CorrectionLevel level, int16_t imageSize,
                      SymbolRaster& raster) {
  int16_t bitCount = 0;
  int16_t versionIndex = 0;
  ModuleMatrix matrix;
  int16_t moduleSize = 0;
  {
    const CodewordBits bits = EncodeCodewords(std::move(dataBits), level, bitCount, versionIndex);
    // The encoder has set LastGenerationError; a text too long is reported as such even when the
    // image is too small as well.
    if (bits.empty()) return false;

    const int16_t symbolSize = SymbolSizes[versionIndex];
    moduleSize = static_cast<int16_t>(imageSize / (symbolSize + 8));
    if (moduleSize <= 0) {
      LastGenerationError = kImageTooSmall;
      return false;
    }

    matrix = LayOutFunctionPatterns(versionIndex);
    SelectMask(matrix, bits, level, bitCount, symbolSize);
  }

  // Scaled into a record of our own so that the caller's raster is untouched if memory runs out.
  SymbolRaster scaled;
  ScaleToRaster(scaled, std::move(matrix), moduleSize);
  raster = std::move(scaled);
  return true;
}
