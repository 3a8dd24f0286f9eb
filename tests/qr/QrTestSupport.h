// Small helpers shared by the encoder tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qr/Encoder.h"
#include "qr/FunctionPatterns.h"
#include "qr/MaskScore.h"
#include "qr/PackedSymbol.h"
#include "qr/Tables.h"
#include "qr/Types.h"

// Levels print as their letters in failure messages.
inline std::ostream& operator<<(std::ostream& out, CorrectionLevel level) {
  return out << "LMQH"[LevelRow(level)];
}

// GF(256) multiplication by shift and add, independent of the log tables under test.
inline int GfMultiply(int a, int b) {
  int product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    if (a & 0x100) a ^= 0x11D;
  }
  return product;
}

// Modules left over after a version's last codeword bit, by version index (ISO/IEC 18004,
// table 1).
constexpr std::array<int, kVersionCount> kRemainderModules = {
    0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};

// A matrix of N = rows.size() modules drawn as text: row y from the top, character x from the
// left, '#' dark and anything else light.
inline ModuleMatrix MatrixFromRows(const std::vector<std::string>& rows) {
  const int n = static_cast<int>(rows.size());
  ModuleMatrix matrix;
  matrix.side = n + 8;
  matrix.cells.assign(static_cast<size_t>(matrix.side * matrix.side), kLight);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      ModuleAt(matrix, x, y) =
          rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? kDark : kLight;
    }
  }
  return matrix;
}

// The modules at the positions, as '0'/'1' characters.
inline std::string ReadModules(const ModuleMatrix& matrix,
                               const std::vector<std::pair<int, int>>& positions) {
  std::string bits;
  for (const auto& [x, y] : positions) bits += ModuleAt(matrix, x, y) == kDark ? '1' : '0';
  return bits;
}

// Whether module (x, y) keeps its bit under a mask; false means the bit is inverted.
using MaskPredicate = bool (*)(int16_t x, int16_t y);

// The eight data mask conditions of ISO/IEC 18004, written here rather than taken from the
// encoder, by mask reference: a module keeps its bit where its condition is false. x is the
// column j, y the row i.
inline constexpr std::array<MaskPredicate, 8> kMaskPredicates = {
    [](int16_t x, int16_t y) { return (y + x) % 2 != 0; },
    [](int16_t, int16_t y) { return y % 2 != 0; },
    [](int16_t x, int16_t) { return x % 3 != 0; },
    [](int16_t x, int16_t y) { return (y + x) % 3 != 0; },
    [](int16_t x, int16_t y) { return (y / 2 + x / 3) % 2 != 0; },
    [](int16_t x, int16_t y) { return (y * x) % 2 + (y * x) % 3 != 0; },
    [](int16_t x, int16_t y) { return ((y * x) % 2 + (y * x) % 3) % 2 != 0; },
    [](int16_t x, int16_t y) { return ((y + x) % 2 + (y * x) % 3) % 2 != 0; },
};

// Both copies of the format information for the level and mask, and the dark module: the
// encoder's format module places (FormatModules) with the words of its table (FormatInfoBits).
inline void WriteFormatInfo(ModuleMatrix& matrix, CorrectionLevel level, int mask) {
  const auto& word = FormatInfoBits[LevelRow(level) * 8 + static_cast<size_t>(mask)];
  for (const FormatModule& f : FormatModules(SymbolSide(matrix))) {
    ModuleAt(matrix, f.x, f.y) = f.bit < 0 ? kDark : word[static_cast<size_t>(f.bit)];
  }
}

// Places the codewords' bits into the unset modules with the encoder's own placement
// (PackFunctionAndData, PlaceDataBits), then inverts each placed module whose `keeps` is false, a
// module at a time. Unset modules left after the last bit are remainder modules and hold a masked
// 0.
inline void PlaceData(ModuleMatrix& matrix, const Codewords& codewords, MaskPredicate keeps) {
  const auto symbols = std::make_unique_for_overwrite<std::array<PackedSymbol, 2>>();
  PackedSymbol& placed = (*symbols)[0];
  const PackedSymbol& data = (*symbols)[1];
  PackFunctionAndData(matrix, placed, (*symbols)[1]);
  PlaceDataBits(LinesOf(data), codewords, placed);
  for (int x = 0; x < placed.n; ++x) {
    const ModuleLine& column = placed.columns[static_cast<size_t>(x)];
    const ModuleLine& free = data.columns[static_cast<size_t>(x)];
    for (int y = 0; y < placed.n; ++y) {
      const bool dark = (column.words[y / 64] >> (y % 64) & 1) != 0;
      const bool isData = (free.words[y / 64] >> (y % 64) & 1) != 0;
      const bool inverted = isData && !keeps(static_cast<int16_t>(x), static_cast<int16_t>(y));
      ModuleAt(matrix, x, y) = dark != inverted ? kDark : kLight;
    }
  }
}

// One trial symbol made module by module, on a matrix fresh from LayOutFunctionPatterns: the
// format information, then the data with the mask's condition.
inline void ApplyMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level,
                      int mask) {
  WriteFormatInfo(matrix, level, mask);
  PlaceData(matrix, codewords, kMaskPredicates[static_cast<size_t>(mask)]);
}

// The symbol of the bytes at the level with a mask given rather than chosen, for comparing with
// other encoders' symbols of that mask: the encoder's own stages up to the codewords and the
// function patterns, the mask applied here (ApplyMask). versionIndex is kNoVersion when no
// version holds the bytes, and the matrix is then empty.
struct MaskedForTests {
  int16_t versionIndex = kNoVersion;
  ModuleMatrix matrix;
};
inline MaskedForTests SymbolWithMask(const std::string& bytes, CorrectionLevel level, int mask) {
  MaskedForTests symbol;
  symbol.versionIndex = ChooseVersion(level, bytes.size());
  if (symbol.versionIndex == kNoVersion) return symbol;
  symbol.matrix = LayOutFunctionPatterns(symbol.versionIndex);
  ApplyMask(symbol.matrix, EncodeCodewords(level, bytes, symbol.versionIndex), level, mask);
  return symbol;
}

// A finished matrix (every cell kLight or kDark) packed as the encoder packs a trial: every
// module a function module, so no data module is inverted, and placing no codewords only fills in
// the rows.
class PackedFinished {
 public:
  explicit PackedFinished(const ModuleMatrix& matrix)
      : symbols_(std::make_unique_for_overwrite<std::array<PackedSymbol, 2>>()) {
    PackFunctionAndData(matrix, (*symbols_)[0], (*symbols_)[1]);
    PlaceDataBits(LinesOf((*symbols_)[1]), Codewords{}, (*symbols_)[0]);
  }

  TrialLines Lines() const {
    return {(*symbols_)[0], LinesOf((*symbols_)[1]), kNoColumnInversions, kNoRowInversions};
  }

 private:
  static constexpr std::array<ModuleLine, 6> kNoColumnInversions{};
  static constexpr std::array<ModuleLine, 12> kNoRowInversions{};
  std::unique_ptr<std::array<PackedSymbol, 2>> symbols_;  // the modules, and the data modules
};

// The mask score's terms, from the tests' own build of the score's source (ScoreTerms.cpp).
namespace score_terms_for_tests {
// The run term of diagonal k.
int32_t DiagonalRunTerm(const TrialLines& trial, int k);
// The run terms of all diagonals plus the square term.
int32_t RunAndSquareTerms(const TrialLines& trial);
}  // namespace score_terms_for_tests

// The mask score's terms and whole score of a finished matrix.
inline int32_t DiagonalRunTerm(const ModuleMatrix& matrix, int16_t k) {
  return score_terms_for_tests::DiagonalRunTerm(PackedFinished(matrix).Lines(), k);
}
inline int32_t RunAndSquareTerms(const ModuleMatrix& matrix) {
  return score_terms_for_tests::RunAndSquareTerms(PackedFinished(matrix).Lines());
}
inline int32_t ScoreMask(const ModuleMatrix& matrix) {
  return TrialScore(PackedFinished(matrix).Lines());
}
inline int32_t ScoreMask(const ModuleMatrix& matrix, BitCounting counting) {
  return TrialScore(PackedFinished(matrix).Lines(), counting);
}
