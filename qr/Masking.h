// The last stage of the encoder: format information, data placement and the choice of the data
// mask.
#pragma once

#include <array>
#include <cstdint>

#include "qr/MaskScore.h"  // the score SelectMask ranks the masks by
#include "qr/Types.h"

// Scores the eight masks (MaskScore.h) on the symbol as ApplyMask would finish it, then makes
// the matrix (of which only the side is read: the version's) the finished symbol with the mask
// that PickMask chooses from those scores, and returns that mask. The function patterns come from
// the version's layout (VersionLayout.h); the trials share one packed symbol.
int SelectMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level);

// WriteFormatInfo and then PlaceData with the mask, on a matrix fresh from
// LayOutFunctionPatterns.
void ApplyMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level, int mask);

// Exported for the tests only: the steps behind SelectMask and ApplyMask.

// Whether module (x, y) keeps its bit under a mask; false means the bit is inverted.
using MaskPredicate = bool (*)(int16_t x, int16_t y);

// Both copies of the format information for the level and mask, and the dark module.
void WriteFormatInfo(ModuleMatrix& matrix, CorrectionLevel level, int mask);

// Places the codewords' bits, masked, into the unset modules in the standard's order, which
// PlaceDataBits (PackedSymbol.h) walks. Unset modules left after the last bit are remainder
// modules and hold a masked 0.
void PlaceData(ModuleMatrix& matrix, const Codewords& codewords, MaskPredicate keeps);
