#include "qr/Encoder.h"

#include "qr/DataBitStream.h"
#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"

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
  return symbol;
}
