#include "qr/Masking.h"

#include <cstddef>
#include <cstdlib>
#include <memory>

#include "base/Checks.h"
#include "qr/FunctionPatterns.h"
#include "qr/ModuleLines.h"
#include "qr/PackedSymbol.h"
#include "qr/Tables.h"

namespace {

constexpr int kLargestSymbol = 177;

// The standard's mask conditions say when a module is inverted; this says when it keeps its bit.
// x is the column and y the row.
template <int Mask>
constexpr bool Keeps(int x, int y) {
  if constexpr (Mask == 0) return (x + y) % 2 != 0;
  if constexpr (Mask == 1) return y % 2 != 0;
  if constexpr (Mask == 2) return x % 3 != 0;
  if constexpr (Mask == 3) return (x + y) % 3 != 0;
  if constexpr (Mask == 4) return (x / 3 + y / 2) % 2 != 0;
  if constexpr (Mask == 5) return (x * y) % 3 + (x * y) % 2 != 0;
  if constexpr (Mask == 6) return ((x * y) % 3 + (x * y) % 2) % 2 != 0;
  if constexpr (Mask == 7) return ((x * y) % 3 + (x + y) % 2) % 2 != 0;
}

// Every mask repeats every 6 columns and every 12 rows. The modules that a mask inverts, as lines:
// along column x (depends on x mod 6) and along row y (depends on y mod 12).
struct InversionLines {
  std::array<std::array<ModuleLine, 6>, 8> columns{};
  std::array<std::array<ModuleLine, 12>, 8> rows{};
};

template <int Mask>
constexpr void AddInversionLines(InversionLines& lines) {
  for (int i = 0; i < kLargestSymbol; ++i) {
    const uint64_t bit = uint64_t{1} << (i % 64);
    for (int x = 0; x < 6; ++x) {
      if (!Keeps<Mask>(x, i)) lines.columns[Mask][x].words[i / 64] |= bit;
    }
    for (int y = 0; y < 12; ++y) {
      if (!Keeps<Mask>(i, y)) lines.rows[Mask][y].words[i / 64] |= bit;
    }
  }
}

constexpr InversionLines MakeInversionLines() {
  InversionLines lines;
  AddInversionLines<0>(lines);
  AddInversionLines<1>(lines);
  AddInversionLines<2>(lines);
  AddInversionLines<3>(lines);
  AddInversionLines<4>(lines);
  AddInversionLines<5>(lines);
  AddInversionLines<6>(lines);
  AddInversionLines<7>(lines);
  return lines;
}

constexpr InversionLines kInversionLines = MakeInversionLines();

// A format module and the bit of the format word that it carries; -1 for the dark module.
struct FormatModule {
  int x;
  int y;
  int bit;
};

std::array<FormatModule, 31> FormatModules(int16_t N) {
  std::array<FormatModule, 31> modules{};
  // Around the top-left finder, stepping over the timing patterns in row and column 6.
  constexpr int kFirstCopy[15][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                     {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
  size_t at = 0;
  for (int i = 0; i < 15; ++i) modules[at++] = {kFirstCopy[i][0], kFirstCopy[i][1], i};
  // Upwards beside the bottom-left finder, then rightwards below the top-right one.
  for (int i = 0; i < 7; ++i) modules[at++] = {8, N - 1 - i, i};
  modules[at++] = {8, N - 8, -1};
  for (int i = 7; i < 15; ++i) modules[at++] = {N - 15 + i, 8, i};
  return modules;
}

// What SelectMask keeps for its trials: the symbol with its data placed unmasked, and which
// modules hold data (or remainder bits), both packed.
struct Trials {
  PackedSymbol unmasked;
  PackedSymbol data;
};

// A format module's bit in its column's line and in its row's line, and the bit of the format
// word that it carries (15 for the dark module).
struct PackedFormatModule {
  uint64_t* columnWord;
  uint64_t columnBit;
  uint64_t* rowWord;
  uint64_t rowBit;
  unsigned bit;
};

std::array<PackedFormatModule, 31> PackedFormatModules(PackedSymbol& packed, int16_t N) {
  std::array<PackedFormatModule, 31> placed{};
  const std::array<FormatModule, 31> modules = FormatModules(N);
  for (size_t i = 0; i < modules.size(); ++i) {
    const auto x = static_cast<unsigned>(modules[i].x);
    const auto y = static_cast<unsigned>(modules[i].y);
    placed[i] = {&packed.columns[x].words[y / 64], uint64_t{1} << y % 64,
                 &packed.rows[y].words[x / 64], uint64_t{1} << x % 64,
                 modules[i].bit < 0 ? 15U : static_cast<unsigned>(modules[i].bit)};
  }
  return placed;
}

// The format information for the level and mask, in the packed symbol of the modules.
void WriteFormatInfo(const std::array<PackedFormatModule, 31>& modules, CorrectionLevel level,
                     int mask) {
  const auto& w = FormatInfoBits[LevelRow(level) * 8 + static_cast<size_t>(mask)];
  // Bit b set when the modules of bit b of the word are dark; bit 15 stands for the dark module.
  unsigned darkBits = 1U << 15;
  for (unsigned b = 0; b < 15; ++b) darkBits |= unsigned{w[b]} << b;
  for (const PackedFormatModule& f : modules) {
    const uint64_t dark = uint64_t{0} - (darkBits >> f.bit & 1);  // all ones when dark
    *f.columnWord = (*f.columnWord & ~f.columnBit) | (dark & f.columnBit);
    *f.rowWord = (*f.rowWord & ~f.rowBit) | (dark & f.rowBit);
  }
}

TrialLines Trial(const Trials& trials, int mask) {
  return {trials.unmasked, trials.data, kInversionLines.columns[static_cast<size_t>(mask)],
          kInversionLines.rows[static_cast<size_t>(mask)]};
}

// Inverts the mask's data modules in the columns of the unmasked symbol.
void InvertColumns(Trials& trials, int mask) {
  const auto& inversions = kInversionLines.columns[static_cast<size_t>(mask)];
  const int words = LineWords(trials.unmasked.n);
  for (size_t x = 0; x < static_cast<size_t>(trials.unmasked.n); ++x) {
    for (int w = 0; w < words; ++w) {
      trials.unmasked.columns[x].words[w] ^=
          trials.data.columns[x].words[w] & inversions[x % 6].words[w];
    }
  }
}

// Indexed by the mask reference that the format information carries.
constexpr std::array<MaskPredicate, 8> kMaskPredicates = {
    [](int16_t x, int16_t y) { return Keeps<0>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<1>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<2>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<3>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<4>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<5>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<6>(x, y); },
    [](int16_t x, int16_t y) { return Keeps<7>(x, y); },
};

}  // namespace

void WriteFormatInfo(ModuleMatrix& matrix, CorrectionLevel level, int mask) {
  const auto& w = FormatInfoBits[LevelRow(level) * 8 + static_cast<size_t>(mask)];
  for (const FormatModule& f : FormatModules(SymbolSide(matrix))) {
    ModuleAt(matrix, f.x, f.y) = f.bit < 0 ? kDark : w[static_cast<size_t>(f.bit)];
  }
}

void PlaceData(ModuleMatrix& matrix, const Codewords& codewords, MaskPredicate keeps) {
  auto symbol = std::make_unique_for_overwrite<Trials>();
  PackFunctionAndData(matrix, symbol->unmasked, symbol->data);
  PlaceDataBits(symbol->data, codewords, symbol->unmasked);
  const int n = symbol->unmasked.n;
  for (int x = 0; x < n; ++x) {
    ModuleLine& column = symbol->unmasked.columns[static_cast<size_t>(x)];
    const ModuleLine& data = symbol->data.columns[static_cast<size_t>(x)];
    for (int y = 0; y < n; ++y) {
      const uint64_t bit = uint64_t{1} << (y % 64);
      if ((data.words[y / 64] & bit) != 0 &&
          !keeps(static_cast<int16_t>(x), static_cast<int16_t>(y))) {
        column.words[y / 64] ^= bit;
      }
    }
  }
  Unpack(symbol->unmasked, matrix);
}

void ApplyMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level, int mask) {
  WriteFormatInfo(matrix, level, mask);
  PlaceData(matrix, codewords, kMaskPredicates[static_cast<size_t>(mask)]);
}

int SelectMask(ModuleMatrix& matrix, const Codewords& codewords, CorrectionLevel level) {
  // The placement order is the same for every mask, and a mask only inverts data and remainder
  // modules: place the bits once, unmasked, and make each trial from that by inverting the
  // mask's data modules. The format modules are taken first so that the placement passes them.
  WriteFormatInfo(matrix, level, 0);
  // One set of buffers for all eight trials, not cleared: the packing and the placement write
  // every word that is read. Each trial writes its own format information, and its data modules
  // are inverted as the score reads them.
  auto trials = std::make_unique_for_overwrite<Trials>();
  PackFunctionAndData(matrix, trials->unmasked, trials->data);
  PlaceDataBits(trials->data, codewords, trials->unmasked);
  const std::array<PackedFormatModule, 31> formatModules =
      PackedFormatModules(trials->unmasked, SymbolSide(matrix));

  std::array<int32_t, 8> scores{};
  for (int mask = 0; mask < 8; ++mask) {
    WriteFormatInfo(formatModules, level, mask);
    scores[static_cast<size_t>(mask)] = TrialScore(Trial(*trials, mask));
  }
  const int chosen = PickMask(scores);
  WriteFormatInfo(formatModules, level, chosen);
  InvertColumns(*trials, chosen);
  Unpack(trials->unmasked, matrix);
  return chosen;
}
