#include "qr/Masking.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "qr/Checks.h"
#include "qr/FunctionPatterns.h"
#include "qr/ModuleLines.h"
#include "qr/Tables.h"

namespace {

// Deliberate: a mask scoring 30000 or more never wins, and mask 0 is taken when none scores
// below (Masking.PickMaskTakesTheFirstLowestScoreBelow30000,
// Masking.FullVersion40OfLettersUScoresMask2AboveTheLimit).
constexpr int32_t kUnacceptableScore = 30000;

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

// The data region's modules past the last codeword: 0, 3, 4 or 7 by version.
[[maybe_unused]] size_t RemainderModules(int N) {
  const int version = (N - 17) / 4;
  if (version >= 2 && version <= 6) return 7;
  if ((version >= 14 && version <= 20) || (version >= 28 && version <= 34)) return 3;
  if (version >= 21 && version <= 27) return 4;
  return 0;
}

template <typename Predicate>
void PlaceDataWith(ModuleMatrix& matrix, const CodewordBits& bits, Predicate keeps) {
  const int N = SymbolSide(matrix);
  const size_t bitCount = bits.size();
  size_t i = 0;
  [[maybe_unused]] size_t placed = 0;
  bool upward = true;
  for (int x = N - 1; x > 0; x -= 2) {
    if (x == 6) x = 5;  // the column pairs step over the vertical timing pattern
    uint8_t* const pair[2] = {&ModuleAt(matrix, x, 0), &ModuleAt(matrix, x - 1, 0)};
    for (int step = 0; step < N; ++step) {
      const int y = upward ? N - 1 - step : step;
      for (int c = 0; c < 2; ++c) {
        uint8_t& cell = pair[c][y];
        if (cell != kUnset) continue;
        // Modules after the last bit are remainder modules, a 0 before masking.
        const uint8_t bit = i < bitCount ? bits[i++] : 0;
        const bool kept = keeps(static_cast<int16_t>(x - c), static_cast<int16_t>(y));
        cell = kept ? bit : static_cast<uint8_t>(1 - bit);
        ++placed;
      }
    }
    upward = !upward;
  }
  // Every codeword bit found a module, and only the version's remainder modules are left over.
  LUMVARO_CHECK(i == bitCount && placed == bitCount + RemainderModules(N));
}

// The N × N modules of a symbol as lines both ways: columns[x] holds module (x, y) as bit y,
// rows[y] holds it as bit x.
struct PackedSymbol {
  int n = 0;
  std::array<ModuleLine, kLargestSymbol> columns{};
  std::array<ModuleLine, kLargestSymbol> rows{};
};

// Eight cells at once: the cell at cells[j] is byte j of the word.
static_assert(std::endian::native == std::endian::little);
uint64_t Load8(const uint8_t* cells) {
  uint64_t word = 0;
  std::memcpy(&word, cells, sizeof word);
  return word;
}

// Packs the N × N modules of the matrix, taking bit `bit` of each cell: bit 0 is dark for a
// finished module, bit 7 is set only in an unset cell.
void Pack(const ModuleMatrix& matrix, int bit, PackedSymbol& packed) {
  const std::vector<uint8_t>& cells = matrix.cells;
  const int32_t side = matrix.side;
  const int N = SymbolSide(matrix);
  constexpr uint64_t kLowBitOfEachByte = 0x0101010101010101ULL;
  // Gathers the low bits of the eight bytes, byte j becoming bit j.
  constexpr uint64_t kGatherBytes = 0x0102040810204080ULL;
  packed = PackedSymbol{};
  packed.n = N;
  // Blocks of 8 × 8 modules. Reading past the symbol's last row is safe and reads light
  // quiet-zone cells; columns past the last are left out.
  for (int x0 = 0; x0 < N; x0 += 8) {
    for (int y0 = 0; y0 < N; y0 += 8) {
      uint64_t rowBits = 0;  // byte j: modules x0 to x0 + 7 of row y0 + j
      for (int i = 0; i < 8 && x0 + i < N; ++i) {
        const size_t first = static_cast<size_t>((x0 + i + 4) * side + y0 + 4);
        const uint64_t column = Load8(&cells[first]) >> bit & kLowBitOfEachByte;
        rowBits |= column << i;
        packed.columns[static_cast<size_t>(x0 + i)].words[static_cast<size_t>(y0 / 64)] |=
            (column * kGatherBytes >> 56) << (y0 % 64);
      }
      for (int j = 0; j < 8 && y0 + j < N; ++j) {
        packed.rows[static_cast<size_t>(y0 + j)].words[static_cast<size_t>(x0 / 64)] |=
            (rowBits >> (8 * j) & 0xFF) << (x0 % 64);
      }
    }
  }
}

// The points of the first `counted` of a segment's `runs` runs, given where they start (bit i set
// where module i starts a run, bit 0 always). A module adds 3 when it and
// the 4 before it are in one run and 2 less when the 5 before it are, so a run of h >= 5 adds
// 3 + (h - 5) = h - 2.
int32_t RunPoints(const ModuleLine& changes, int runs, int counted, const ModuleLine& segment) {
  const ModuleLine inCount =
      counted == runs ? segment : segment & FirstModules(PositionOfSetBit(changes, counted));
  const ModuleLine lastFour =
      changes | ShiftUp(changes, 1) | ShiftUp(changes, 2) | ShiftUp(changes, 3);
  const ModuleLine lastFive = lastFour | ShiftUp(changes, 4);
  return 3 * CountModules(~lastFour & inCount) - 2 * CountModules(~lastFive & inCount);
}

// Bit i set where module i of the line starts a run, for the modules in `segment` (the first n).
ModuleLine RunStarts(const ModuleLine& line, const ModuleLine& segment) {
  ModuleLine starts = (line ^ ShiftUp(line, 1)) & segment;
  starts.words[0] |= 1;
  return starts;
}

int32_t PackedDiagonalRunTerm(const PackedSymbol& packed, int k) {
  const ModuleLine segment = FirstModules(packed.n - k);
  const ModuleLine row = ShiftDown(packed.rows[static_cast<size_t>(k)], k);
  const ModuleLine column = ShiftDown(packed.columns[static_cast<size_t>(k)], k);
  const ModuleLine rowStarts = RunStarts(row, segment);
  const ModuleLine columnStarts = RunStarts(column, segment);
  const int rowRuns = CountModules(rowStarts);
  const int columnRuns = CountModules(columnStarts);
  const int counted = std::min(rowRuns, columnRuns);
  return RunPoints(rowStarts, rowRuns, counted, segment) +
         RunPoints(columnStarts, columnRuns, counted, segment);
}

int32_t PackedRunAndBlockTerms(const PackedSymbol& packed) {
  int32_t runs = 0;
  for (int k = 0; k < packed.n; ++k) runs += PackedDiagonalRunTerm(packed, k);
  // A square at (x, y) is equal when module (x, y) matches (x, y + 1), (x + 1, y) and
  // (x + 1, y + 1).
  const ModuleLine corners = FirstModules(packed.n - 1);
  int32_t blocks = 0;
  for (int x = 0; x + 1 < packed.n; ++x) {
    const ModuleLine& left = packed.columns[static_cast<size_t>(x)];
    const ModuleLine& right = packed.columns[static_cast<size_t>(x + 1)];
    const ModuleLine differ =
        (left ^ ShiftDown(left, 1)) | (left ^ right) | (left ^ ShiftDown(right, 1));
    blocks += CountModules(~differ & corners);
  }
  return runs + 3 * blocks;
}

int32_t PackedScore(const PackedSymbol& packed) {
  int dark = 0;
  for (int x = 0; x < packed.n; ++x) dark += CountModules(packed.columns[static_cast<size_t>(x)]);
  return PackedRunAndBlockTerms(packed) +
         BalanceTerm(static_cast<int16_t>(dark), static_cast<int16_t>(packed.n));
}

std::unique_ptr<PackedSymbol> Pack(const ModuleMatrix& matrix) {
  auto packed = std::make_unique<PackedSymbol>();
  Pack(matrix, 0, *packed);
  return packed;
}

// Eight bits as eight cells of 0 or 1, bit j becoming byte j.
uint64_t SpreadBits(uint64_t bits) {
  // Byte j keeps only bit j of a copy of the bits; adding 0x7F carries any set bit into bit 7.
  const uint64_t picked = (bits * 0x0101010101010101ULL) & 0x8040201008040201ULL;
  return (picked + 0x7F7F7F7F7F7F7F7FULL) >> 7 & 0x0101010101010101ULL;
}

// Writes the packed modules back into the symbol's cells.
void Unpack(const PackedSymbol& packed, ModuleMatrix& matrix) {
  for (int x = 0; x < packed.n; ++x) {
    const ModuleLine& line = packed.columns[static_cast<size_t>(x)];
    uint8_t* column = &ModuleAt(matrix, x, 0);
    for (int y0 = 0; y0 < packed.n; y0 += 8) {
      const uint64_t bits = line.words[static_cast<size_t>(y0 / 64)] >> (y0 % 64) & 0xFF;
      if (y0 + 8 <= packed.n) {
        const uint64_t cells = SpreadBits(bits);
        std::memcpy(column + y0, &cells, sizeof cells);
        continue;
      }
      for (int y = y0; y < packed.n; ++y) column[y] = static_cast<uint8_t>(bits >> (y - y0) & 1);
    }
  }
}

// What SelectMask keeps for its trials: the symbol with its data placed unmasked, and which
// modules hold data (or remainder bits), both packed.
struct Trials {
  PackedSymbol unmasked;
  PackedSymbol data;
  PackedSymbol trial;
};

// trial = unmasked with the mask's modules inverted among the data modules, and the format
// information for the level and mask.
void MakeTrial(Trials& trials, CorrectionLevel level, int mask,
               const std::array<FormatModule, 31>& formatModules) {
  const int n = trials.unmasked.n;
  const auto& lines = kInversionLines;
  const auto m = static_cast<size_t>(mask);
  trials.trial.n = n;
  for (int i = 0; i < n; ++i) {
    const auto at = static_cast<size_t>(i);
    trials.trial.columns[at] =
        trials.unmasked.columns[at] ^ (trials.data.columns[at] & lines.columns[m][at % 6]);
    trials.trial.rows[at] =
        trials.unmasked.rows[at] ^ (trials.data.rows[at] & lines.rows[m][at % 12]);
  }
  const auto& w = FormatInfoBits[LevelRow(level) * 8 + m];
  for (const FormatModule& f : formatModules) {
    const bool dark = f.bit < 0 || w[static_cast<size_t>(f.bit)] == kDark;
    SetModule(trials.trial.columns[static_cast<size_t>(f.x)], f.y, dark);
    SetModule(trials.trial.rows[static_cast<size_t>(f.y)], f.x, dark);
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

void PlaceData(ModuleMatrix& matrix, const CodewordBits& bits, MaskPredicate keeps) {
  PlaceDataWith(matrix, bits, keeps);
}

void ApplyMask(ModuleMatrix& matrix, const CodewordBits& bits, CorrectionLevel level, int mask) {
  WriteFormatInfo(matrix, level, mask);
  PlaceData(matrix, bits, kMaskPredicates[static_cast<size_t>(mask)]);
}

int32_t DiagonalRunTerm(const ModuleMatrix& matrix, int16_t k) {
  return PackedDiagonalRunTerm(*Pack(matrix), k);
}

int32_t RunAndBlockTerms(const ModuleMatrix& matrix) {
  return PackedRunAndBlockTerms(*Pack(matrix));
}

int32_t BalanceTerm(int16_t darkModules, int16_t N) {
  const int32_t total = static_cast<int32_t>(N) * N;
  // |dark / total - 1/2| in whole steps of 1/20.
  const int32_t steps = std::abs(20 * static_cast<int32_t>(darkModules) - 10 * total) / total;
  return 10 * steps;
}

int32_t ScoreMask(const ModuleMatrix& matrix) { return PackedScore(*Pack(matrix)); }

int PickMask(const std::array<int32_t, 8>& scores) {
  int32_t best = kUnacceptableScore;
  int chosen = 0;
  for (int mask = 0; mask < 8; ++mask) {
    if (scores[static_cast<size_t>(mask)] < best) {
      best = scores[static_cast<size_t>(mask)];
      chosen = mask;
    }
  }
  return chosen;
}

int SelectMask(ModuleMatrix& matrix, const CodewordBits& bits, CorrectionLevel level) {
  // The placement order is the same for every mask, and a mask only inverts data and remainder
  // modules: place the bits once, unmasked, and make each trial from that by inverting the
  // mask's data modules. The format modules are taken first so that the placement passes them.
  const std::array<FormatModule, 31> formatModules = FormatModules(SymbolSide(matrix));
  WriteFormatInfo(matrix, level, 0);
  // One set of buffers for all eight trials, not cleared: Pack and MakeTrial write every line
  // that the score reads.
  auto trials = std::make_unique_for_overwrite<Trials>();
  Pack(matrix, 7, trials->data);
  PlaceDataWith(matrix, bits, [](int16_t, int16_t) { return true; });
  Pack(matrix, 0, trials->unmasked);

  std::array<int32_t, 8> scores{};
  for (int mask = 0; mask < 8; ++mask) {
    MakeTrial(*trials, level, mask, formatModules);
    scores[static_cast<size_t>(mask)] = PackedScore(trials->trial);
  }
  const int chosen = PickMask(scores);
  MakeTrial(*trials, level, chosen, formatModules);
  Unpack(trials->trial, matrix);
  return chosen;
}
