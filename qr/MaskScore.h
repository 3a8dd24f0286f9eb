// The mask score on a packed symbol, line by line in 64-module words. Masking.h describes the
// score; these are its word-parallel forms.
#pragma once

#include <array>
#include <cstdint>

#include "qr/PackedSymbol.h"

// A symbol as the score reads it: `symbol` with its data modules (set in `data`) inverted where
// the mask inverts them, column x by columnInversions[x % 6] and row y by rowInversions[y % 12].
// The lines are made as they are read, so a trial costs no copy of the symbol.
struct TrialLines {
  const PackedSymbol& symbol;
  const PackedSymbol& data;
  const std::array<ModuleLine, 6>& columnInversions;
  const std::array<ModuleLine, 12>& rowInversions;
};

// DiagonalRunTerm of diagonal k.
int32_t TrialDiagonalRunTerm(const TrialLines& trial, int k);

// RunAndBlockTerms.
int32_t TrialRunAndBlockTerms(const TrialLines& trial);

// ScoreMask.
int32_t TrialScore(const TrialLines& trial);

// The lines of a finished symbol: nothing inverted.
TrialLines Finished(const PackedSymbol& symbol);
