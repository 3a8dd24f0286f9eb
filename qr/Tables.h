// The per-version and per-level constants of QR Code symbols (ISO/IEC 18004). Rows of the
// per-level tables are indexed by LevelRow(level) (L, M, Q, H), columns by versionIndex
// (0 = version 1). Only the block structure is written out; everything else is derived from the
// standard's rules when the program is compiled. The capacities decide a text's version
// (ChooseVersion).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "qr/Types.h"

constexpr int kLevelCount = 4;
constexpr int kVersionCount = 40;

template <typename T, size_t Rows, size_t Columns>
using Table = std::array<std::array<T, Columns>, Rows>;

// Data bits that a version holds at a level: 8 × its data codewords.
extern const Table<uint16_t, kLevelCount, kVersionCount> DataCapacityBits;
// Number of error-correction blocks.
extern const Table<int16_t, kLevelCount, kVersionCount> BlockCounts;
// Error-correction codewords in each block; all blocks of a symbol have the same number.
extern const Table<int16_t, kLevelCount, kVersionCount> EcCodewordsPerBlock;

// GF(256) over x^8 + x^4 + x^3 + x^2 + 1 with α = 2: GfExp[i] = α^i (GfExp[255] = 1 again);
// GfLog[x] is the i in 0..254 with α^i = x, and GfLog[0] = -1 because 0 has no logarithm.
extern const std::array<int16_t, 256> GfExp;
extern const std::array<int16_t, 256> GfLog;

// One row for each error-correction count that occurs: 7, 10, 13, 15, 16, 17, 18, 20, 22, 24,
// 26, 28, 30. A row is the degree n, the exponents e1..en of
// g(x) = x^n + α^e1·x^(n-1) + ... + α^en = (x - α^0)(x - α^1)...(x - α^(n-1)), then zeros.
extern const Table<int16_t, 13, 31> GeneratorPolynomials;

// Symbol side in modules without the quiet zone: 21 + 4 × versionIndex.
extern const std::array<int16_t, kVersionCount> SymbolSizes;

// Alignment-pattern centre coordinates, each row ending at its first 0. Versions 7 to 40 list the
// standard's coordinates (6 first); versions 2 to 6 hold only their one centre, 4 × version + 10;
// version 1 has none and holds -1.
extern const Table<int16_t, kVersionCount, 8> AlignmentCentres;

// The 18-bit version information word of versions 7 to 40 (row = versionIndex - 6), one bit per
// byte in placement order: entry 6m + f is bit 3f + m of the word, bit 0 the least significant.
extern const Table<uint8_t, 34, 18> VersionInfoBits;

// The 15-bit format information word, masked with 0x5412, most significant bit first; row
// LevelRow(level) × 8 + mask.
extern const Table<uint8_t, 32, 15> FormatInfoBits;

// Bits of the byte count in the data bit stream's header: 8 up to version 9, 16 after.
int CountIndicatorBits(int16_t versionIndex);

// The smallest version index whose capacity at the level holds byteCount bytes together with that
// version's mode and count header (4 + CountIndicatorBits bits), or kNoVersion.
int16_t ChooseVersion(CorrectionLevel level, size_t byteCount);

// Total codewords (data and error correction) of a version; for the tests.
int16_t TotalCodewords(int16_t versionIndex);

// The row of GeneratorPolynomials of degree ecCount, or null when there is none.
const std::array<int16_t, 31>* FindGeneratorPolynomial(int16_t ecCount);
