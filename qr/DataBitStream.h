// The first stage of the encoder: the smallest version that holds a text in byte mode, and the
// text's data bit stream for that version.
#pragma once

#include <cstdint>

#include "qr/Types.h"

// The smallest version index whose capacity at the level holds dataBits together with that
// version's mode and count header (12 bits up to version 9, 20 bits after), or kNoVersion.
int16_t ChooseVersion(CorrectionLevel level, const BitString& dataBits);

// Mode indicator 0100, the byte count (8 bits up to version 9, 16 after), the text's bits, the
// terminator 0000 and the pad codewords 11101100 / 00010001 in turn: exactly
// DataCapacityBits[level][versionIndex] characters. versionIndex must come from ChooseVersion for
// the same level and text.
BitString BuildDataBitStream(CorrectionLevel level, BitString dataBits, int16_t versionIndex);
