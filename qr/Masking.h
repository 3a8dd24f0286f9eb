// The last stage of the encoder: format information, data placement and the choice of the data
// mask.
#pragma once

#include <array>
#include <cstdint>

#include "qr/Types.h"

// Scores the eight masks on the symbol as ApplyMask would finish it, then finishes the matrix
// (fresh from LayOutFunctionPatterns) with the mask that PickMask chooses from those scores, and
// returns that mask. The trials share one set of buffers.
int SelectMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level);

// WriteFormatInfo and then PlaceData with the mask, on a matrix fresh from
// LayOutFunctionPatterns.
void ApplyMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level, int mask);

// Exported for the tests only: the steps behind SelectMask and ApplyMask.

// Whether module (x, y) keeps its bit under a mask; false means the bit is inverted.
using MaskPredicate = bool (*)(int16_t x, int16_t y);

// Both copies of the format information for the level and mask, and the dark module.
void WriteFormatInfo(ModuleMatrix& matrix, CorrectionLevel level, int mask);

// Places the codewords' bits, masked, into the unset modules in the standard's order: two-module
// columns from the right edge, alternately upwards and downwards, stepping over the vertical timing
// pattern. Unset modules left after the last bit are remainder modules and hold a masked 0.
void PlaceData(ModuleMatrix& matrix, const Codewords& codewords, MaskPredicate keeps);

// The runs of equal modules on diagonal k: row k from column k rightwards and column k from row
// k downwards. Only the first t runs of each count, t the smaller of their run counts; a counted
// run of h >= 5 modules adds h - 2.
int32_t DiagonalRunTerm(const ModuleMatrix& matrix, int16_t k);

// The sum of DiagonalRunTerm over all diagonals, plus 3 for every 2 × 2 square of equal
// modules, overlapping squares each counted.
int32_t RunAndBlockTerms(const ModuleMatrix& matrix);

// 10 points for each full 5% by which the dark share of the N × N modules departs from 50%.
int32_t BalanceTerm(int16_t darkModules, int16_t N);

// The penalty of a finished trial matrix, lower is better: RunAndBlockTerms plus BalanceTerm.
// Deliberately this component's own score, not the usual four penalty rules (no finder-like term,
// runs measured from the diagonal only): the symbols it chooses must stay as they are
// (Masking.ScoreMaskAgreesWithTheRulesTakenModuleByModule, Masking.AbcAtLevelMIsTheKnownSymbol).
int32_t ScoreMask(const ModuleMatrix& matrix);

// The mask with the lowest score below 30000, the lower mask on a tie; mask 0 when none is
// below 30000.
int PickMask(const std::array<int32_t, 8>& scores);
