#include "qr/MaskScore.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdlib>
#include <type_traits>

// Every x86-64 and i386 processor runs the arithmetic counting; the popcount instruction came
// later (with SSE4.2 on Intel, SSE4a on AMD), so only the functions built with
// [[gnu::target("popcnt")]] use it, and only where the processor says that it has it.
#if defined(__x86_64__) || defined(__i386__)
#define LUMVARO_POPCOUNT_SCORE 1
#include <cpuid.h>
#endif

#include "base/Checks.h"
#include "qr/ModuleLines.h"

namespace {

// ColumnAt and RowAt are inlined by force: left out of line (as GCC does at -O2), each call
// hands its line back through memory, which costs the score several percent.

// Column x of the trial from word Skip on.
template <int Words, int Skip = 0>
[[gnu::always_inline]] inline ModuleBits<Words> ColumnAt(const TrialLines& trial, int x) {
  const auto at = static_cast<size_t>(x);
  return WordsFrom<Words>(trial.symbol.columns[at], Skip) ^
         (WordsFrom<Words>(trial.data.columns[at], Skip) &
          WordsFrom<Words>(trial.columnInversions[at % 6], Skip));
}

// Row y of the trial from word Skip on.
template <int Words, int Skip = 0>
[[gnu::always_inline]] inline ModuleBits<Words> RowAt(const TrialLines& trial, int y) {
  const auto at = static_cast<size_t>(y);
  return WordsFrom<Words>(trial.symbol.rows[at], Skip) ^
         (WordsFrom<Words>(trial.data.rows[at], Skip) &
          WordsFrom<Words>(trial.rowInversions[at % 12], Skip));
}

// Bit i set where module i of the line starts a run, for the modules in `segment`, which begins
// at module `first`.
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> RunStarts(const ModuleBits<Words>& line,
                                                          const ModuleBits<Words>& segment,
                                                          int first) {
  ModuleBits<Words> starts = (line ^ ShiftUp(line, 1)) & segment;
  starts.words[0] |= uint64_t{1} << first;
  return starts;
}

// The modules of a line that lie kShortestScoredRun or more modules into their run, for the
// modules in `segment`, the line's runs starting at `starts`: a module is one when it and the 4
// before it are in one run.
static_assert(kShortestScoredRun == 5, "LongRunModules looks 4 modules back");
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> LongRunModules(const ModuleBits<Words>& starts,
                                                               const ModuleBits<Words>& segment) {
  const ModuleBits<Words> lastTwo = starts | ShiftUp(starts, 1);
  const ModuleBits<Words> lastFour = lastTwo | ShiftUp(lastTwo, 2);
  return ~lastFour & segment;
}

template <int Words>
[[gnu::always_inline]] inline bool AnyModule(const ModuleBits<Words>& a) {
  return [&a]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    return (a.words[I] | ...) != 0;
  }
  (std::make_index_sequence<Words>());
}

// The points of the `counted` modules of a line whose runs start at `starts`, `fifthOn` its
// LongRunModules. A module that lies kShortestScoredRun or more into its run adds 1, and the fifth
// of a run 2 more, so a run of h >= 5 adds 3 + (h - 5) = h - 2. Counted whole with popcount;
// otherwise byte by byte (each byte at most 24 · Words), for the caller to add up.
static_assert(kShortestScoredRun == 5 && kShortestRunPoints == 3 && kLongerRunPointsPerModule == 1,
              "RunPoints counts runs from the fifth module, 1 + 2 for it and 1 after");
template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline auto RunPoints(const ModuleBits<Words>& starts,
                                             const ModuleBits<Words>& fifthOn,
                                             const ModuleBits<Words>& counted) {
  const ModuleBits<Words> countedOn = fifthOn & counted;
  const ModuleBits<Words> fifth = countedOn & ShiftUp(starts, 4);
  if constexpr (Counting == BitCounting::kPopcount) {
    return CountModules<BitCounting::kPopcount>(countedOn) +
           2 * CountModules<BitCounting::kPopcount>(fifth);
  } else {
    return CountModulesPerByte(countedOn) + 2 * CountModulesPerByte(fifth);
  }
}

// DiagonalTerm for lines of at most 32 modules, row and column alike: the row in the low half of
// one word, the column in the high half, so that one pass of each step serves both lines. What one
// half's shifts carry into the other lands before the column's first module or on modules that its
// own first run already covers.
template <BitCounting Counting>
[[gnu::always_inline]] inline int32_t PairedDiagonalTerm(uint64_t row, uint64_t column, int first,
                                                         uint64_t ends) {
  constexpr uint64_t kLowHalf = 0xFFFFFFFFULL;
  const uint64_t half = ends & ~uint64_t{0} << first;
  const uint64_t segment = half | half << 32;
  const uint64_t both = row | column << 32;
  const uint64_t starts =
      ((both ^ both << 1) & segment) | (uint64_t{1} << first) << 32 | uint64_t{1} << first;
  const uint64_t lastTwo = starts | starts << 1;
  const uint64_t fifthOn = ~(lastTwo | lastTwo << 2) & segment;
  if (fifthOn == 0) return 0;
  int rowRuns = 0;
  int columnRuns = 0;
  if constexpr (Counting == BitCounting::kPopcount) {
    rowRuns = std::popcount(starts & kLowHalf);
    columnRuns = std::popcount(starts >> 32);
  } else {
    const uint64_t runsPerByte = CountBitsPerByte(starts);
    rowRuns = SumOfBytes(runsPerByte & kLowHalf);
    columnRuns = SumOfBytes(runsPerByte >> 32);
  }
  const int counted = std::min(rowRuns, columnRuns);
  uint64_t kept = fifthOn;
  if (rowRuns > counted) {
    const int end = PositionOfSetBit<Counting>(ModuleBits<1>{{starts & kLowHalf}}, counted);
    kept &= ~(~uint64_t{0} << end & kLowHalf);
  }
  if (columnRuns > counted) {
    const int end = PositionOfSetBit<Counting>(ModuleBits<1>{{starts >> 32}}, counted);
    kept &= ~(~uint64_t{0} << (32 + end));
  }
  const uint64_t fifth = kept & starts << 4;
  if constexpr (Counting == BitCounting::kPopcount) {
    return std::popcount(kept) + 2 * std::popcount(fifth);
  } else {
    static_assert(8 + 2 * 8 <= 255 / 8);
    return SumOfBytes(CountBitsPerByte(kept) + 2 * CountBitsPerByte(fifth));
  }
}

// The diagonal that starts at module `first` (below 64) of the row and the column; `ends` holds
// the modules before the lines' end. kSmallSymbol: the symbol is at most 64 modules a side (its
// lines are one word), where most diagonals have no run to score and a test for one pays.
template <BitCounting Counting, int Words, bool kSmallSymbol>
[[gnu::always_inline]] inline int32_t DiagonalTerm(const ModuleBits<Words>& row,
                                                   const ModuleBits<Words>& column, int first,
                                                   const ModuleBits<Words>& ends) {
  ModuleBits<Words> segment = ends;
  segment.words[0] &= ~uint64_t{0} << first;
  const ModuleBits<Words> rowStarts = RunStarts(row, segment, first);
  const ModuleBits<Words> columnStarts = RunStarts(column, segment, first);
  const ModuleBits<Words> rowFifthOn = LongRunModules(rowStarts, segment);
  const ModuleBits<Words> columnFifthOn = LongRunModules(columnStarts, segment);
  // In a symbol of up to 64 modules a side, most diagonals have no run long enough to score in
  // either line: nothing to count. In larger ones nearly all have one, and the test would cost
  // more than it saves.
  if constexpr (kSmallSymbol) {
    if (!AnyModule(rowFifthOn | columnFifthOn)) return 0;
  }
  const int rowRuns = CountModules<Counting>(rowStarts);
  const int columnRuns = CountModules<Counting>(columnStarts);
  // Only the first `counted` runs of each count: the line with more loses the modules from the
  // start of its run number `counted` on.
  const int counted = std::min(rowRuns, columnRuns);
  ModuleBits<Words> rowCounted = segment;
  ModuleBits<Words> columnCounted = segment;
  if (rowRuns > counted) {
    rowCounted = segment & FirstModules<Words>(PositionOfSetBit<Counting>(rowStarts, counted));
  }
  if (columnRuns > counted) {
    columnCounted =
        segment & FirstModules<Words>(PositionOfSetBit<Counting>(columnStarts, counted));
  }
  if constexpr (Counting == BitCounting::kPopcount) {
    return RunPoints<Counting>(rowStarts, rowFifthOn, rowCounted) +
           RunPoints<Counting>(columnStarts, columnFifthOn, columnCounted);
  } else {
    static_assert(2 * 24 * Words < 256);
    const uint64_t perByte = RunPoints<Counting>(rowStarts, rowFifthOn, rowCounted) +
                             RunPoints<Counting>(columnStarts, columnFifthOn, columnCounted);
    return SumOfLanes(BytesToLanes(perByte));
  }
}

// DiagonalTerm out of line, once for each counting, so that the loops over the diagonals stay
// small; the popcount one built for processors that have the instruction.
template <int Words, bool kSmallSymbol>
[[gnu::noinline]] int32_t DiagonalTermWithArithmetic(const ModuleBits<Words>& row,
                                                     const ModuleBits<Words>& column, int first,
                                                     const ModuleBits<Words>& ends) {
  return DiagonalTerm<BitCounting::kArithmetic, Words, kSmallSymbol>(row, column, first, ends);
}

#ifdef LUMVARO_POPCOUNT_SCORE
template <int Words, bool kSmallSymbol>
[[gnu::noinline, gnu::target("popcnt")]] int32_t DiagonalTermWithPopcount(
    const ModuleBits<Words>& row, const ModuleBits<Words>& column, int first,
    const ModuleBits<Words>& ends) {
  return DiagonalTerm<BitCounting::kPopcount, Words, kSmallSymbol>(row, column, first, ends);
}
#endif

template <BitCounting Counting, int Words, bool kSmallSymbol>
[[gnu::always_inline]] inline int32_t DiagonalTermCounting(const ModuleBits<Words>& row,
                                                           const ModuleBits<Words>& column,
                                                           int first,
                                                           const ModuleBits<Words>& ends) {
#ifdef LUMVARO_POPCOUNT_SCORE
  if constexpr (Counting == BitCounting::kPopcount) {
    return DiagonalTermWithPopcount<Words, kSmallSymbol>(row, column, first, ends);
  }
#endif
  return DiagonalTermWithArithmetic<Words, kSmallSymbol>(row, column, first, ends);
}

// The modules of a line from module k on, moved down to start at module 0, in OutWords words:
// a diagonal's lines take only the words that their modules need, wherever the diagonal lies.
// The word index is unsigned, so that the one test against Words bounds it on both sides: with a
// signed one a negative k would pass that test, and the compiler sees (and warns of) a read
// before the line.
template <int OutWords, int Words>
[[gnu::always_inline]] inline ModuleBits<OutWords> ModulesFrom(const ModuleBits<Words>& line,
                                                               int k) {
  const auto from = static_cast<unsigned>(k);
  const unsigned word = from / 64;
  const unsigned shift = from % 64;
  return EachWord<OutWords>([&](int i) {
    const unsigned at = word + static_cast<unsigned>(i);
    const uint64_t low = at < Words ? line.words[at] >> shift : 0;
    // Shifted in two steps, so that a shift of 0 brings in nothing.
    const uint64_t high = at + 1 < Words ? line.words[at + 1] << 1 << (63 - shift) : 0;
    return low | high;
  });
}

// Diagonal k of a symbol of Words-word lines, whose lines from the diagonal on hold more than
// 32 modules and fit in OutWords words. Where the words from the diagonal's own are just those,
// the lines are read from there as they lie; otherwise they are moved down. A diagonal that needs
// all of a line's words (more than 64 · (Words - 1) modules of at most 64 · Words) starts in the
// first word, so its lines are always read as they lie: a one-word symbol never moves a line.
template <BitCounting Counting, int OutWords, int Words>
[[gnu::always_inline]] inline int32_t MovedDiagonalTerm(const TrialLines& trial, int k) {
  const int n = trial.symbol.n;
  if constexpr (OutWords == Words) {
    return DiagonalTermCounting<Counting, Words, Words == 1>(
        RowAt<Words>(trial, k), ColumnAt<Words>(trial, k), k, FirstModules<Words>(n));
  } else {
    constexpr int kSkip = Words - OutWords;
    if (k / 64 == kSkip) {
      return DiagonalTermCounting<Counting, OutWords, false>(
          RowAt<OutWords, kSkip>(trial, k), ColumnAt<OutWords, kSkip>(trial, k), k - 64 * kSkip,
          FirstModules<OutWords>(n - 64 * kSkip));
    }
    return DiagonalTermCounting<Counting, OutWords, false>(
        ModulesFrom<OutWords>(RowAt<Words>(trial, k), k),
        ModulesFrom<OutWords>(ColumnAt<Words>(trial, k), k), 0, FirstModules<OutWords>(n - k));
  }
}

// Diagonal k whose lines from the diagonal on hold at most 32 modules.
template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline int32_t PairedDiagonalTermAt(const TrialLines& trial, int k) {
  const uint64_t ends = (uint64_t{1} << (trial.symbol.n - k)) - 1;
  return PairedDiagonalTerm<Counting>(ModulesFrom<1>(RowAt<Words>(trial, k), k).words[0] & ends,
                                      ModulesFrom<1>(ColumnAt<Words>(trial, k), k).words[0] & ends,
                                      0, ends);
}

// The run terms of all diagonals, each on the fewest words that its lines need.
template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline int32_t RunTerms(const TrialLines& trial) {
  const int n = trial.symbol.n;
  int32_t runs = 0;
  if constexpr (Words == 1) {
    if (n <= 32) {
      // Every diagonal is paired, and the lines need no moving down.
      const uint64_t ends = FirstModules<1>(n).words[0];
      for (int k = 0; k < n; ++k) {
        runs += PairedDiagonalTerm<Counting>(RowAt<1>(trial, k).words[0],
                                             ColumnAt<1>(trial, k).words[0], k, ends);
      }
      return runs;
    }
  }
  int k = 0;
  if constexpr (Words >= 3) {
    for (; n - k > 128; ++k) runs += MovedDiagonalTerm<Counting, 3, Words>(trial, k);
  }
  if constexpr (Words >= 2) {
    for (; n - k > 64; ++k) runs += MovedDiagonalTerm<Counting, 2, Words>(trial, k);
  }
  for (; n - k > 32; ++k) runs += MovedDiagonalTerm<Counting, 1, Words>(trial, k);
  for (; k < n; ++k) runs += PairedDiagonalTermAt<Counting, Words>(trial, k);
  return runs;
}

template <BitCounting Counting, int Words>
int32_t DiagonalTermAt(const TrialLines& trial, int k) {
  const int modules = trial.symbol.n - k;
  if constexpr (Words >= 3) {
    if (modules > 128) return MovedDiagonalTerm<Counting, 3, Words>(trial, k);
  }
  if constexpr (Words >= 2) {
    if (modules > 64) return MovedDiagonalTerm<Counting, 2, Words>(trial, k);
  }
  if (modules > 32) return MovedDiagonalTerm<Counting, 1, Words>(trial, k);
  return PairedDiagonalTermAt<Counting, Words>(trial, k);
}

// The 2 × 2 squares of equal modules, and the dark modules.
struct SquaresAndDark {
  int32_t squares = 0;
  int32_t dark = 0;
};

// Set bits counted over many words: with kPopcount a word at a time; with kArithmetic byte by
// byte, CountBitsPerByte of each word added into eight byte counts, which the caller moves into
// 16-bit lanes (Spill) before a byte could overflow.
template <BitCounting Counting>
struct BitTally {
  int32_t whole = 0;
  uint64_t bytes = 0;
  uint64_t lanes = 0;

  // Adds the counts of the line's words, each at most 8 · Words to a byte.
  template <int Words>
  [[gnu::always_inline]] void Add(const ModuleBits<Words>& line) {
    if constexpr (Counting == BitCounting::kPopcount) {
      whole += CountModules<Counting>(line);
    } else {
      bytes += CountModulesPerByte(line);
    }
  }
  [[gnu::always_inline]] void Spill() {
    if constexpr (Counting == BitCounting::kArithmetic) {
      lanes += BytesToLanes(bytes);
      bytes = 0;
    }
  }
  [[gnu::always_inline]] int32_t Total() const {
    if constexpr (Counting == BitCounting::kPopcount) {
      return whole;
    } else {
      return SumOfLanes(lanes + BytesToLanes(bytes));
    }
  }
};

// CountSquaresAndDark for a symbol of up to 32 modules a side: two neighbouring pairs of columns
// in one word, pair (x, x + 1) in the low half and (x + 1, x + 2) in the high half.
template <BitCounting Counting>
[[gnu::always_inline]] inline SquaresAndDark PairedSquaresAndDark(const TrialLines& trial) {
  const int n = trial.symbol.n;
  LUMVARO_CHECK(n <= 32);
  const uint64_t corner = FirstModules<1>(n - 1).words[0];
  const uint64_t corners = corner | corner << 32;
  uint64_t left = ColumnAt<1>(trial, 0).words[0];
  uint64_t leftSteps = left ^ left >> 1;
  // At most 8 a byte for each of the 17 steps: the bytes never overflow.
  static_assert(17 * 8 < 256);
  BitTally<Counting> squares;
  BitTally<Counting> dark;
  dark.Add(ModuleBits<1>{{left}});
  int x = 0;
  for (; x + 2 < n; x += 2) {
    const uint64_t middle = ColumnAt<1>(trial, x + 1).words[0];
    const uint64_t right = ColumnAt<1>(trial, x + 2).words[0];
    const uint64_t middleSteps = middle ^ middle >> 1;
    const uint64_t rightSteps = right ^ right >> 1;
    const uint64_t differ = (leftSteps | middleSteps << 32) | (middleSteps | rightSteps << 32) |
                            ((left ^ middle) | (middle ^ right) << 32);
    squares.Add(ModuleBits<1>{{~differ & corners}});
    dark.Add(ModuleBits<1>{{middle | right << 32}});
    left = right;
    leftSteps = rightSteps;
  }
  if (x + 1 < n) {  // an even side leaves one pair
    const uint64_t right = ColumnAt<1>(trial, x + 1).words[0];
    const uint64_t differ = leftSteps | (right ^ right >> 1) | (left ^ right);
    squares.Add(ModuleBits<1>{{~differ & corner}});
    dark.Add(ModuleBits<1>{{right}});
  }
  return {squares.Total(), dark.Total()};
}

template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline SquaresAndDark CountSquaresAndDark(const TrialLines& trial) {
  const int n = trial.symbol.n;
  if constexpr (Words == 1) {
    if (n <= 32) return PairedSquaresAndDark<Counting>(trial);
  }
  // A square at (x, y) is equal when module (x, y) matches (x + 1, y) and each column's module
  // matches the one below it.
  const ModuleBits<Words> corners = FirstModules<Words>(n - 1);
  ModuleBits<Words> left = ColumnAt<Words>(trial, 0);
  ModuleBits<Words> leftSteps = left ^ ShiftDownOne(left);
  // At most 8 · Words a byte for each column, spilled every eighth column.
  static_assert(8 * 8 * 3 < 256);
  BitTally<Counting> squares;
  BitTally<Counting> dark;
  dark.Add(left);
  dark.Spill();
  for (int x = 1; x < n; ++x) {
    const ModuleBits<Words> right = ColumnAt<Words>(trial, x);
    const ModuleBits<Words> rightSteps = right ^ ShiftDownOne(right);
    const ModuleBits<Words> differ = leftSteps | rightSteps | (left ^ right);
    squares.Add(~differ & corners);
    dark.Add(right);
    if (x % 8 == 0) {
      squares.Spill();
      dark.Spill();
    }
    left = right;
    leftSteps = rightSteps;
  }
  return {squares.Total(), dark.Total()};
}

template <BitCounting Counting, int Words>
int32_t RunAndSquareTerms(const TrialLines& trial) {
  return RunTerms<Counting, Words>(trial) +
         kSquarePoints * CountSquaresAndDark<Counting, Words>(trial).squares;
}

template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline int32_t Score(const TrialLines& trial) {
  const SquaresAndDark counts = CountSquaresAndDark<Counting, Words>(trial);
  return RunTerms<Counting, Words>(trial) + kSquarePoints * counts.squares +
         BalanceTerm(static_cast<int16_t>(counts.dark), static_cast<int16_t>(trial.symbol.n));
}

// Calls use(words) with the symbol's line width, 1 to 3 words, as a compile-time constant.
template <class Use>
int32_t WithLineWords(const TrialLines& trial, Use&& use) {
  switch (LineWords(trial.symbol.n)) {
    case 1:
      return use(std::integral_constant<int, 1>{});
    case 2:
      return use(std::integral_constant<int, 2>{});
    default:
      return use(std::integral_constant<int, 3>{});
  }
}

// The score of a symbol of Words-word lines, counted each way. Everything that counts is inlined
// by force into these entry points (always_inline down to the counting functions), so that the
// popcount entry point's instruction set reaches every popcount in it.
template <int Words>
int32_t ScoreWithArithmetic(const TrialLines& trial) {
  return Score<BitCounting::kArithmetic, Words>(trial);
}

#ifdef LUMVARO_POPCOUNT_SCORE
template <int Words>
[[gnu::target("popcnt")]] int32_t ScoreWithPopcount(const TrialLines& trial) {
  return Score<BitCounting::kPopcount, Words>(trial);
}

bool ProcessorHasPopcount() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_POPCNT) != 0;
}
#endif

}  // namespace

BitCounting ProcessorBitCounting() {
#ifdef LUMVARO_POPCOUNT_SCORE
  static const BitCounting counting =
      ProcessorHasPopcount() ? BitCounting::kPopcount : BitCounting::kArithmetic;
  return counting;
#else
  return BitCounting::kArithmetic;
#endif
}

int32_t TrialDiagonalRunTerm(const TrialLines& trial, int k) {
  return WithLineWords(trial, [&](auto words) {
    return DiagonalTermAt<BitCounting::kArithmetic, words.value>(trial, k);
  });
}

int32_t TrialRunAndSquareTerms(const TrialLines& trial) {
  return WithLineWords(trial, [&](auto words) {
    return RunAndSquareTerms<BitCounting::kArithmetic, words.value>(trial);
  });
}

int32_t TrialScore(const TrialLines& trial, BitCounting counting) {
#ifdef LUMVARO_POPCOUNT_SCORE
  if (counting == BitCounting::kPopcount) {
    LUMVARO_CHECK(ProcessorBitCounting() == BitCounting::kPopcount);
    return WithLineWords(trial, [&](auto words) { return ScoreWithPopcount<words.value>(trial); });
  }
#else
  LUMVARO_CHECK(counting == BitCounting::kArithmetic);
#endif
  return WithLineWords(trial, [&](auto words) { return ScoreWithArithmetic<words.value>(trial); });
}

int32_t TrialScore(const TrialLines& trial) { return TrialScore(trial, ProcessorBitCounting()); }

int32_t BalanceTerm(int16_t darkModules, int16_t N) {
  const int32_t total = static_cast<int32_t>(N) * N;
  // |dark / total - 1/2| in whole steps of 1 / kBalanceSteps.
  const int32_t steps =
      std::abs(kBalanceSteps * static_cast<int32_t>(darkModules) - kBalanceSteps / 2 * total) /
      total;
  return kBalancePoints * steps;
}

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
