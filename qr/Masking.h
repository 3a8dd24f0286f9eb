// The last stage of the encoder: format information, data placement and the choice of the data
// mask.
#pragma once

#include <optional>

#include "qr/MaskScore.h"  // the score SelectMask ranks the masks by
#include "qr/Types.h"

// Makes the matrix (of which only the side is read: the version's) the finished symbol and
// returns its mask: the function patterns from the version's layout (VersionLayout.h), the
// codewords placed (PlaceDataBits), the mask applied and its format information written. The mask
// is `fixedMask` when given (0 to 7, for comparing against other encoders); otherwise the one
// that PickMask chooses from the eight masks' scores (MaskScore.h), whose trials share one packed
// symbol. Either way the symbol is made by the same steps.
int SelectMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level,
               std::optional<int> fixedMask = std::nullopt);
