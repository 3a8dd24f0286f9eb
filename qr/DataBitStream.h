// The first stage of the encoder: a text's data bit stream in byte mode, for the version that
// ChooseVersion (Tables.h) picks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qr/Types.h"

// The data bit stream as codewords, most significant bit first: mode indicator 0100, the byte
// count (8 bits up to version 9, 16 after), the bytes' bits, the terminator 0000 and the pad
// codewords 11101100 / 00010001 in turn, exactly DataCapacityBits[LevelRow(level)][versionIndex]
// bits. versionIndex must come from ChooseVersion for the same level and byte count.
Codewords BuildDataCodewords(CorrectionLevel level, std::string_view bytes, int16_t versionIndex);
