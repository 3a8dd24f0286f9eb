// The encoder's one entry point: a text's bytes and a level in, the finished symbol out. The
// stages behind it (DataBitStream, ErrorCorrection, FunctionPatterns, Masking) are for their own
// tests; everything else calls this.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "qr/Types.h"

// Why a text has no symbol.
enum class EncodeError : uint8_t {
  kTextTooLong,  // no version holds the bytes at the level
};

struct QrSymbol {
  int16_t versionIndex = kNoVersion;  // 0 is version 1
  int mask = 0;                       // the data mask in the format information
  ModuleMatrix matrix;                // every module set, the quiet zone light
};

using EncodeResult = std::variant<QrSymbol, EncodeError>;

// The bytes (any values) in byte mode at the level, in the smallest version that holds them, with
// the mask of the lowest score (SelectMask). The bytes are taken over so that their memory goes
// back once they are codewords, before the mask trials.
EncodeResult EncodeSymbol(std::string bytes, CorrectionLevel level);

// The first stages of EncodeSymbol, for the tests of the later ones: the bytes' data codewords
// for the version, split into blocks, with each block's error-correction codewords,
// interleaved. versionIndex must come from ChooseVersion for the same level and byte count.
Codewords EncodeCodewords(CorrectionLevel level, std::string_view bytes, int16_t versionIndex);
