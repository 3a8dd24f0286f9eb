#include "qr/Masking.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <memory>

#include "base/Checks.h"
#include "qr/ModuleLines.h"
#include "qr/PackedSymbol.h"
#include "qr/Tables.h"
#include "qr/VersionLayout.h"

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

// The format words of every level and mask, bit i as FormatInfoBits[row][i]: row
// LevelRow(level) × 8 + mask.
const std::array<unsigned, 32>& FormatWords() {
  static const std::array<unsigned, 32> words = [] {
    std::array<unsigned, 32> made{};
    for (size_t row = 0; row < made.size(); ++row) {
      for (unsigned b = 0; b < 15; ++b) made[row] |= unsigned{FormatInfoBits[row][b]} << b;
    }
    return made;
  }();
  return words;
}

// Flips the format modules of the bits set in `changed`, in the symbol's columns and rows: from
// one trial's format word to the next one's, only the bits that differ.
void FlipFormatBits(const VersionLayout& layout, unsigned changed, PackedSymbol& symbol) {
  for (; changed != 0; changed &= changed - 1) {
    const auto bit = static_cast<size_t>(std::countr_zero(changed));
    for (const auto& [x, y] : layout.formatModules[bit]) {
      symbol.columns[x].words[y / 64] ^= uint64_t{1} << (y % 64);
      symbol.rows[y].words[x / 64] ^= uint64_t{1} << (x % 64);
    }
  }
}

TrialLines Trial(const PackedSymbol& unmasked, const VersionLayout& layout, int mask) {
  return {unmasked, layout.data, kInversionLines.columns[static_cast<size_t>(mask)],
          kInversionLines.rows[static_cast<size_t>(mask)]};
}

// Inverts the mask's data modules in the columns of the unmasked symbol.
void InvertColumns(PackedSymbol& unmasked, const PackedLines& data, int mask) {
  const auto& inversions = kInversionLines.columns[static_cast<size_t>(mask)];
  const int words = LineWords(unmasked.n);
  for (size_t x = 0; x < static_cast<size_t>(unmasked.n); ++x) {
    for (int w = 0; w < words; ++w) {
      unmasked.columns[x].words[w] ^= data.columns[x].words[w] & inversions[x % 6].words[w];
    }
  }
}

}  // namespace

MaskedSymbol SelectMask(int16_t versionIndex, const Codewords& codewords, CorrectionLevel level) {
  const VersionLayout& layout = LayoutOf(versionIndex);
  const int n = layout.data.n;
  // The placement order is the same for every mask, and a mask only inverts data and remainder
  // modules: place the bits once, unmasked, into the version's function patterns, and make each
  // trial from that by inverting the mask's data modules as the score reads them. One symbol
  // for all eight trials, not cleared: the copy and the placement write every word that is read.
  auto unmasked = std::make_unique_for_overwrite<PackedSymbol>();
  unmasked->n = n;
  std::copy_n(layout.darkColumns, n, unmasked->columns.begin());
  std::fill(unmasked->columns.begin() + n, unmasked->columns.begin() + 64 * LineWords(n),
            ModuleLine{});
  PlaceDataBits(layout.data, codewords, *unmasked);

  // Each trial writes its own format information over the last one's.
  const unsigned* formatWords = &FormatWords()[LevelRow(level) * 8];
  unsigned format = 0;  // the layout's format modules are light
  std::array<int32_t, 8> scores{};
  for (int mask = 0; mask < 8; ++mask) {
    FlipFormatBits(layout, format ^ formatWords[mask], *unmasked);
    format = formatWords[mask];
    scores[static_cast<size_t>(mask)] = TrialScore(Trial(*unmasked, layout, mask));
  }
  const int chosen = PickMask(scores);
  FlipFormatBits(layout, format ^ formatWords[chosen], *unmasked);
  InvertColumns(*unmasked, layout.data, chosen);
  return {chosen, UnpackWithQuietZone(*unmasked)};
}
