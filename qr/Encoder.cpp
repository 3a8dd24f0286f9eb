#include "qr/Encoder.h"

#include <algorithm>

#include "qr/Checks.h"
#include "qr/DataBitStream.h"
#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"
#include "qr/Tables.h"

CodewordBits EncodeCodewords(CorrectionLevel level, std::string_view bytes, int16_t versionIndex) {
  const Codewords codewords = BuildDataCodewords(level, bytes, versionIndex);
  const DataBlocks blocks = SplitIntoBlocks(level, codewords, versionIndex);
  const Codewords ecCodewords = ComputeEcCodewords(level, blocks, versionIndex);
  CodewordBits bits = InterleaveCodewords(blocks, ecCodewords);
  LUMVARO_CHECK(bits.size() == 8 * static_cast<size_t>(TotalCodewords(versionIndex)));
  return bits;
}

EncodeResult EncodeSymbol(std::string bytes, CorrectionLevel level, std::optional<int> fixedMask) {
  QrSymbol symbol;
  symbol.versionIndex = ChooseVersion(level, bytes.size());
  if (symbol.versionIndex == kNoVersion) return EncodeError::kTextTooLong;

  const CodewordBits bits = EncodeCodewords(level, bytes, symbol.versionIndex);
  std::string().swap(bytes);
  symbol.matrix = LayOutFunctionPatterns(symbol.versionIndex);
  if (fixedMask.has_value()) {
    symbol.mask = *fixedMask;
    ApplyMask(symbol.matrix, bits, level, symbol.mask);
  } else {
    symbol.mask = SelectMask(symbol.matrix, bits, level);
  }
  LUMVARO_CHECK(std::find(symbol.matrix.cells.begin(), symbol.matrix.cells.end(), kUnset) ==
                symbol.matrix.cells.end());
  return symbol;
}
