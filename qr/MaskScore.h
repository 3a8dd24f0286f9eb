// The mask score on a packed symbol, line by line in 64-module words. Masking.h describes the
// score; these are its word-parallel forms.
#pragma once

#include <cstdint>

#include "qr/PackedSymbol.h"

// DiagonalRunTerm of diagonal k.
int32_t PackedDiagonalRunTerm(const PackedSymbol& packed, int k);

// RunAndBlockTerms.
int32_t PackedRunAndBlockTerms(const PackedSymbol& packed);

// ScoreMask.
int32_t PackedScore(const PackedSymbol& packed);
