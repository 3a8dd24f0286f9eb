#include "qr/MaskScore.h"

#include <algorithm>
#include <cstddef>

#include "qr/Masking.h"
#include "qr/ModuleLines.h"

namespace {

// Bit i set where module i of the line starts a run, for the modules in `segment`, which begins
// at module `first`.
template <int Words>
ModuleBits<Words> RunStarts(const ModuleBits<Words>& line, const ModuleBits<Words>& segment,
                            int first) {
  ModuleBits<Words> starts = (line ^ ShiftUp(line, 1)) & segment;
  starts.words[0] |= uint64_t{1} << first;
  return starts;
}

// The points of the `counted` modules of a line whose runs start at `starts`, byte by byte (each
// byte at most 24 · Words). A module adds 3 when it and the 4 before it are in one run and 2 less
// when the 5 before it are, so a run of h >= 5 adds 3 + (h - 5) = h - 2: 1 for each module from
// the fifth on, and 2 more for the fifth.
template <int Words>
uint64_t RunPointsPerByte(const ModuleBits<Words>& starts, const ModuleBits<Words>& counted) {
  const ModuleBits<Words> lastTwo = starts | ShiftUp(starts, 1);
  const ModuleBits<Words> lastFour = lastTwo | ShiftUp(lastTwo, 2);
  const ModuleBits<Words> fifthOn = ~lastFour & counted;
  const ModuleBits<Words> fifth = fifthOn & ShiftUp(starts, 4);
  return CountModulesPerByte(fifthOn) + 2 * CountModulesPerByte(fifth);
}

// The diagonal that starts at module `first` of the row and the column and ends before module
// `end`; lines of `Words` words.
template <int Words>
int32_t DiagonalTerm(const ModuleBits<Words>& row, const ModuleBits<Words>& column, int first,
                     int end) {
  const ModuleBits<Words> segment = FirstModules<Words>(end) & ~FirstModules<Words>(first);
  const ModuleBits<Words> rowStarts = RunStarts(row, segment, first);
  const ModuleBits<Words> columnStarts = RunStarts(column, segment, first);
  const int rowRuns = CountModules(rowStarts);
  const int columnRuns = CountModules(columnStarts);
  // Only the first `counted` runs of each count: the line with more loses the modules from the
  // start of its run number `counted` on.
  const int counted = std::min(rowRuns, columnRuns);
  const auto countedModules = [&segment, counted](const ModuleBits<Words>& starts, int runs) {
    if (runs == counted) return segment;
    return segment & FirstModules<Words>(PositionOfSetBit(starts, counted));
  };
  static_assert(2 * 24 * Words < 256);
  const uint64_t perByte = RunPointsPerByte(rowStarts, countedModules(rowStarts, rowRuns)) +
                           RunPointsPerByte(columnStarts, countedModules(columnStarts, columnRuns));
  return SumOfLanes(BytesToLanes(perByte));
}

// Diagonal k of a symbol whose lines take Words words. Modules before the diagonal's word are
// left out: the words from Skip on.
template <int Words, int Skip = 0>
int32_t DiagonalTermAt(const PackedSymbol& packed, int k) {
  if constexpr (Skip + 1 < Words) {
    if (k >= 64 * (Skip + 1)) return DiagonalTermAt<Words, Skip + 1>(packed, k);
  }
  constexpr int kTail = Words - Skip;
  return DiagonalTerm<kTail>(WordsFrom<kTail>(packed.rows[static_cast<size_t>(k)], Skip),
                             WordsFrom<kTail>(packed.columns[static_cast<size_t>(k)], Skip),
                             k - 64 * Skip, packed.n - 64 * Skip);
}

template <int Words>
int32_t RunTerms(const PackedSymbol& packed) {
  int32_t runs = 0;
  for (int k = 0; k < packed.n; ++k) runs += DiagonalTermAt<Words>(packed, k);
  return runs;
}

// Column x, its first Words words.
template <int Words>
ModuleBits<Words> Column(const PackedSymbol& packed, int x) {
  return WordsFrom<Words>(packed.columns[static_cast<size_t>(x)], 0);
}

// The 2 × 2 squares of equal modules.
template <int Words>
int32_t EqualSquares(const PackedSymbol& packed) {
  // A square at (x, y) is equal when module (x, y) matches (x + 1, y) and each column's module
  // matches the one below it.
  const ModuleBits<Words> corners = FirstModules<Words>(packed.n - 1);
  ModuleBits<Words> left = Column<Words>(packed, 0);
  ModuleBits<Words> leftSteps = left ^ ShiftDownOne(left);
  // Each 16-bit lane gains at most 16 · Words a column.
  uint64_t lanes = 0;
  for (int x = 0; x + 1 < packed.n; ++x) {
    const ModuleBits<Words> right = Column<Words>(packed, x + 1);
    const ModuleBits<Words> rightSteps = right ^ ShiftDownOne(right);
    const ModuleBits<Words> differ = leftSteps | rightSteps | (left ^ right);
    lanes += BytesToLanes(CountModulesPerByte(~differ & corners));
    left = right;
    leftSteps = rightSteps;
  }
  return SumOfLanes(lanes);
}

template <int Words>
int32_t DarkModules(const PackedSymbol& packed) {
  uint64_t lanes = 0;
  for (int x = 0; x < packed.n; ++x)
    lanes += BytesToLanes(CountModulesPerByte(Column<Words>(packed, x)));
  return SumOfLanes(lanes);
}

template <int Words>
int32_t RunAndBlockTerms(const PackedSymbol& packed) {
  return RunTerms<Words>(packed) + 3 * EqualSquares<Words>(packed);
}

template <int Words>
int32_t Score(const PackedSymbol& packed) {
  return RunAndBlockTerms<Words>(packed) +
         BalanceTerm(static_cast<int16_t>(DarkModules<Words>(packed)),
                     static_cast<int16_t>(packed.n));
}

}  // namespace

// Each takes the symbol's line width, 1 to 3 words, as a template argument.

int32_t PackedDiagonalRunTerm(const PackedSymbol& packed, int k) {
  switch (LineWords(packed.n)) {
    case 1:
      return DiagonalTermAt<1>(packed, k);
    case 2:
      return DiagonalTermAt<2>(packed, k);
    default:
      return DiagonalTermAt<3>(packed, k);
  }
}

int32_t PackedRunAndBlockTerms(const PackedSymbol& packed) {
  switch (LineWords(packed.n)) {
    case 1:
      return RunAndBlockTerms<1>(packed);
    case 2:
      return RunAndBlockTerms<2>(packed);
    default:
      return RunAndBlockTerms<3>(packed);
  }
}

int32_t PackedScore(const PackedSymbol& packed) {
  switch (LineWords(packed.n)) {
    case 1:
      return Score<1>(packed);
    case 2:
      return Score<2>(packed);
    default:
      return Score<3>(packed);
  }
}
