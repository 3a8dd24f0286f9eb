// The last stage of the encoder: format information, data placement and the choice of the data
// mask.
#pragma once

#include "qr/MaskScore.h"  // the score SelectMask ranks the masks by
#include "qr/Types.h"

// A finished symbol: every module set, the quiet zone light, and the mask it was made with.
struct MaskedSymbol {
  int mask = 0;
  ModuleMatrix matrix;
};

// The finished symbol of the version (0 is version 1) for its codewords: the function patterns
// from the version's layout (VersionLayout.h), the codewords placed (PlaceDataBits), the mask
// applied and its format information written. The mask is the one that PickMask chooses from the
// eight masks' scores (MaskScore.h), whose trials share one packed symbol.
MaskedSymbol SelectMask(int16_t versionIndex, const Codewords& codewords, CorrectionLevel level);
