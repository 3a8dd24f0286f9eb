/*
 * Turns a text's bytes into a QR symbol, or an error when no version holds them. The version is
 * chosen once and handed to every later stage, from data codewords to masking.
 */
#include "qr/Encoder.h"

#include <algorithm>
#include <utility>

#include "base/Checks.h"
#include "qr/DataBitStream.h"
#include "qr/ErrorCorrection.h"
#include "qr/Masking.h"
#include "qr/Tables.h"

Codewords EncodeCodewords(CorrectionLevel level, std::string_view bytes, int16_t versionIndex) {
  const Codewords codewords = BuildDataCodewords(level, bytes, versionIndex);
  const DataBlocks blocks = SplitIntoBlocks(level, codewords, versionIndex);
  const Codewords ecCodewords = ComputeEcCodewords(level, blocks, versionIndex);
  Codewords sequence = InterleaveCodewords(blocks, ecCodewords);
  // Data and error correction codewords together must fill the version exactly.
  LUMVARO_CHECK(sequence.size() == static_cast<size_t>(TotalCodewords(versionIndex)));
  return sequence;
}

EncodeResult EncodeSymbol(std::string bytes, CorrectionLevel level) {
  QrSymbol symbol;
  symbol.versionIndex = ChooseVersion(level, bytes.size());
  // Must precede encoding, which indexes the capacity table with the version.
  if (symbol.versionIndex == kNoVersion) return EncodeError::kTextTooLong;

  const Codewords codewords = EncodeCodewords(level, bytes, symbol.versionIndex);
  // Frees the text's buffer before masking, which needs only the codewords; clear() could keep the
  // memory.
  std::string().swap(bytes);
  MaskedSymbol masked = SelectMask(symbol.versionIndex, codewords, level);
  symbol.mask = masked.mask;
  symbol.matrix = std::move(masked.matrix);
  LUMVARO_CHECK(std::find(symbol.matrix.cells.begin(), symbol.matrix.cells.end(), kUnset) ==
                symbol.matrix.cells.end());
  return symbol;
}
