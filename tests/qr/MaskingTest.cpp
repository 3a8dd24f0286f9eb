// Format information, data placement, the mask score and the choice of the mask.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "QrTestSupport.h"
#include "qr/DataBitStream.h"
#include "qr/Encoder.h"
#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/MaskScore.h"
#include "qr/Masking.h"
#include "qr/Tables.h"
#include "support/ComponentFacts.h"

namespace {

// The codewords that the masking stage places, and their version.
struct Encoded {
  Codewords codewords;
  int16_t versionIndex = 0;
};

Encoded Encode(const std::string& text, CorrectionLevel level) {
  Encoded e;
  e.versionIndex = ChooseVersion(level, text.size());
  e.codewords = EncodeCodewords(level, text, e.versionIndex);
  return e;
}

// The standard's positions of the two format copies, most significant bit first.
std::pair<std::vector<std::pair<int, int>>, std::vector<std::pair<int, int>>> FormatPositions(
    int n) {
  std::vector<std::pair<int, int>> first = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8},
                                            {5, 8}, {7, 8}, {8, 8}, {8, 7}, {8, 5},
                                            {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
  std::vector<std::pair<int, int>> second;
  for (int i = 0; i < 7; ++i) second.emplace_back(8, n - 1 - i);
  for (int i = 7; i < 15; ++i) second.emplace_back(n - 15 + i, 8);
  return {first, second};
}

TEST(Masking, FormatInformationInBothCopiesAndTheDarkModule) {
  struct Case {
    CorrectionLevel level;
    int mask;
    std::string word;
  };
  const Case cases[] = {{CorrectionLevel::M, 0, "101010000010010"},
                        {CorrectionLevel::L, 0, "111011111000100"},
                        {CorrectionLevel::H, 7, "000100000111011"}};
  for (const int16_t v : {int16_t{0}, int16_t{39}}) {
    const int n = SymbolSizes[static_cast<size_t>(v)];
    const auto [first, second] = FormatPositions(n);
    for (const Case& c : cases) {
      ModuleMatrix matrix = LayOutFunctionPatterns(v);
      WriteFormatInfo(matrix, c.level, c.mask);
      EXPECT_EQ(ReadModules(matrix, first), c.word) << "level " << c.level << " mask " << c.mask;
      EXPECT_EQ(ReadModules(matrix, second), c.word) << "level " << c.level << " mask " << c.mask;
    }
    for (int row = 0; row < 32; ++row) {
      ModuleMatrix matrix = LayOutFunctionPatterns(v);
      WriteFormatInfo(matrix, kAllLevels[static_cast<size_t>(row / 8)], row % 8);
      EXPECT_EQ(ModuleAt(matrix, 8, n - 8), kDark);
      // The timing modules between the two halves of the first copy stay as they were.
      EXPECT_EQ(ModuleAt(matrix, 6, 8), kDark);
      EXPECT_EQ(ModuleAt(matrix, 8, 6), kDark);
    }
  }
}

TEST(Masking, DataStartsUpwardsInTheBottomRightCorner) {
  // The first codeword fills columns N-1 and N-2 from the bottom, right module first.
  ModuleMatrix matrix = LayOutFunctionPatterns(0);
  WriteFormatInfo(matrix, CorrectionLevel::L, 0);
  Codewords codewords(26, 0);
  codewords[0] = 0b10011000;  // bits 0, 3 and 4
  PlaceData(matrix, codewords, [](int16_t, int16_t) { return true; });
  EXPECT_EQ(ReadModules(matrix, {{20, 20}, {19, 20}, {20, 19}, {19, 19}, {20, 18}, {19, 18}}),
            "100110");
}

// The placement order walked module by module as the standard words it, against PlaceData in every
// version: random codewords, and a predicate that is not symmetric in x and y, so that a module
// given another's bit, or masked as if at its mirrored place, shows.
TEST(Masking, PlaceDataFollowsTheStandardOrderInEveryVersion) {
  const MaskPredicate keeps = [](int16_t x, int16_t y) { return (2 * x + y) % 5 != 0; };
  std::minstd_rand random(26);
  for (int16_t v = 0; v < kVersionCount; ++v) {
    SCOPED_TRACE(testing::Message() << "version " << v + 1);
    Codewords codewords(static_cast<size_t>(TotalCodewords(v)));
    for (uint8_t& codeword : codewords) codeword = static_cast<uint8_t>(random());
    ModuleMatrix expected = LayOutFunctionPatterns(v);
    WriteFormatInfo(expected, CorrectionLevel::Q, 5);
    ModuleMatrix placed = expected;
    PlaceData(placed, codewords, keeps);

    // Two-module columns from the right edge, alternately upwards and downwards, the right
    // module of a row first, stepping over the vertical timing pattern; 0 after the last bit.
    const int n = SymbolSide(expected);
    size_t i = 0;
    bool upward = true;
    for (int right = n - 1; right > 0; right -= 2) {
      if (right == 6) right = 5;
      for (int step = 0; step < n; ++step) {
        const int y = upward ? n - 1 - step : step;
        for (int x = right; x >= right - 1; --x) {
          uint8_t& cell = ModuleAt(expected, x, y);
          if (cell != kUnset) continue;
          const int bit = i < 8 * codewords.size() ? codewords[i / 8] >> (7 - i % 8) & 1 : 0;
          ++i;
          const bool kept = keeps(static_cast<int16_t>(x), static_cast<int16_t>(y));
          cell = static_cast<uint8_t>(kept ? bit : 1 - bit);
        }
      }
      upward = !upward;
    }
    EXPECT_EQ(placed.cells, expected.cells);
  }
}

// A run of h >= 5 adds h - 2; only the first t runs of each segment count.
TEST(Masking, RunTermLooksOnlyFromTheDiagonalAndCutsAtTheShorterRunCount) {
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    int16_t k;
    int32_t term;
  };
  const Case cases[] = {
      {"9 dark in the row; 6 dark, 2 light, 1 dark in the column: t = 1, 7 + 4",
       {"#########", "#........", "#........", "#........", "#........", "#........", ".........",
        ".........", "#........"},
       0,
       11},
      {"the row's runs after the column's single run add nothing",
       {"#####.#####", "#..........", "#..........", "#..........", "#..........", "#..........",
        "#..........", "#..........", "#..........", "#..........", "#.........."},
       0,
       3 + 9},
      {"a run left of the diagonal is measured from the diagonal",
       {"...........", "...........", "###########", "..#........", "...........", "..#........",
        "...........", "..#........", "...........", "..#........", "..........."},
       2,
       7},
      {"a run above the diagonal is measured from the diagonal",
       {"...#.......", "...#.......", "...#.......", "...#.#.#.#.", "...#.......", "...#.......",
        "...#.......", "...#.......", "...#.......", "...#.......", "...#......."},
       3,
       6},
      {"runs shorter than five add nothing", {"....#", "#....", "#....", "#....", "....."}, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DiagonalRunTerm(MatrixFromRows(c.rows), c.k), c.term) << c.what;
  }
}

TEST(Masking, SquareTermCountsEveryOverlappingSquare) {
  // Equal 2 × 2 squares with top-left modules (0, 0), (4, 3) and (4, 4), the last two
  // overlapping; no run reaches five modules.
  const ModuleMatrix matrix = MatrixFromRows({
      "##.#.#",
      "##.#.#",
      "#.#.#.",
      ".#.###",
      "#.#.##",
      ".#.###",
  });
  int32_t runs = 0;
  for (int16_t k = 0; k < 6; ++k) runs += DiagonalRunTerm(matrix, k);
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(RunAndSquareTerms(matrix), 3 * 3);
}

TEST(Masking, BalanceTermIsTenPerFullFivePercentFromHalf) {
  struct Case {
    int16_t dark;
    int32_t term;
  };
  // N = 10: 100 modules, so dark is the percentage.
  for (const Case& c : {Case{50, 0}, Case{54, 0}, Case{46, 0}, Case{55, 10}, Case{45, 10},
                        Case{59, 10}, Case{60, 20}, Case{0, 100}, Case{100, 100}}) {
    EXPECT_EQ(BalanceTerm(c.dark, 10), c.term) << c.dark << "% dark";
  }
  // The largest symbol, all dark: the count still fits its 16-bit type.
  EXPECT_EQ(BalanceTerm(177 * 177, 177), 100);
}

// The run and block terms, module by module, as the rules read: the reference for the
// word-parallel RunAndSquareTerms.
int32_t ReferenceRunAndSquareTerms(const ModuleMatrix& matrix, int n) {
  const auto runsOf = [&](int k, bool alongRow) {
    std::vector<int> runs;
    for (int i = k; i < n; ++i) {
      const uint8_t value = alongRow ? ModuleAt(matrix, i, k) : ModuleAt(matrix, k, i);
      const uint8_t previous = i == k     ? 0xFF
                               : alongRow ? ModuleAt(matrix, i - 1, k)
                                          : ModuleAt(matrix, k, i - 1);
      if (value != previous) runs.push_back(0);
      ++runs.back();
    }
    return runs;
  };
  int32_t score = 0;
  for (int k = 0; k < n; ++k) {
    const std::vector<int> row = runsOf(k, true);
    const std::vector<int> column = runsOf(k, false);
    for (size_t r = 0; r < std::min(row.size(), column.size()); ++r) {
      if (row[r] >= 5) score += row[r] - 2;
      if (column[r] >= 5) score += column[r] - 2;
    }
  }
  for (int x = 0; x + 1 < n; ++x) {
    for (int y = 0; y + 1 < n; ++y) {
      const uint8_t v = ModuleAt(matrix, x, y);
      if (ModuleAt(matrix, x + 1, y) == v && ModuleAt(matrix, x, y + 1) == v &&
          ModuleAt(matrix, x + 1, y + 1) == v) {
        score += 3;
      }
    }
  }
  return score;
}

// The whole score: the reference for the word-parallel ScoreMask.
int32_t ReferenceScore(const ModuleMatrix& matrix, int n) {
  int dark = 0;
  for (int x = 0; x < n; ++x) {
    for (int y = 0; y < n; ++y) dark += ModuleAt(matrix, x, y);
  }
  // Whole 5% steps between the dark share and one half.
  return ReferenceRunAndSquareTerms(matrix, n) + 10 * (std::abs(20 * dark - 10 * n * n) / (n * n));
}

// Sides that end inside each 64-module word or at its edges, on both sides of 32 (the rows of
// the smallest symbols come from 32 × 32 transposes).
constexpr int kScoredSides[] = {21, 32, 33, 63, 64, 65, 127, 129, 177};

// An n × n matrix of random modules whose value changes from one module to the next along the
// columns (or rows) with the given chance: short runs at 50%, long ones at 2%.
ModuleMatrix RandomRunsMatrix(int n, int flipPercent, bool alongRows, std::mt19937& random) {
  ModuleMatrix matrix = MatrixFromRows(
      std::vector<std::string>(static_cast<size_t>(n), std::string(static_cast<size_t>(n), '.')));
  for (int a = 0; a < n; ++a) {
    uint8_t value = random() & 1;
    for (int b = 0; b < n; ++b) {
      if (static_cast<int>(random() % 100) < flipPercent) value ^= 1;
      ModuleAt(matrix, alongRows ? b : a, alongRows ? a : b) = value;
    }
  }
  return matrix;
}

TEST(Masking, ScoreMaskAgreesWithTheRulesTakenModuleByModule) {
  std::mt19937 random(177);
  // Modules with short and long runs.
  for (const int n : kScoredSides) {
    for (const int flipPercent : {50, 10, 2}) {
      for (const bool alongRows : {false, true}) {
        const ModuleMatrix matrix = RandomRunsMatrix(n, flipPercent, alongRows, random);
        EXPECT_EQ(ScoreMask(matrix), ReferenceScore(matrix, n))
            << "side " << n << ", " << flipPercent << "% changes along "
            << (alongRows ? "rows" : "columns");
      }
    }
  }
  // Real trial symbols, every mask.
  std::string text;
  for (int i = 0; i < 1500; ++i) text += static_cast<char>(random());
  const Encoded e = Encode(text, CorrectionLevel::M);
  for (int mask = 0; mask < 8; ++mask) {
    ModuleMatrix trial = LayOutFunctionPatterns(e.versionIndex);
    ApplyMask(trial, e.codewords, CorrectionLevel::M, mask);
    EXPECT_EQ(ScoreMask(trial), ReferenceScore(trial, SymbolSide(trial))) << "mask " << mask;
  }
}

// The score is counted two ways: with arithmetic on every processor, with the popcount
// instruction where the processor has it. Both must give every trial the module-by-module score,
// or the popcount machines would choose other masks and write other symbols.
TEST(Masking, ArithmeticAndPopcountCountingsScoreEveryTrialAsTheRules) {
  const bool popcount = __builtin_cpu_supports("popcnt");
  EXPECT_EQ(ProcessorBitCounting(), popcount ? BitCounting::kPopcount : BitCounting::kArithmetic);
  const auto expectBothScore = [popcount](const ModuleMatrix& matrix, int32_t expected) {
    EXPECT_EQ(ScoreMask(matrix, BitCounting::kArithmetic), expected) << "arithmetic counting";
    if (popcount) {
      EXPECT_EQ(ScoreMask(matrix, BitCounting::kPopcount), expected) << "popcount counting";
    }
  };

  std::mt19937 random(2727);
  for (const int n : kScoredSides) {
    for (const int flipPercent : {50, 20, 5, 1}) {
      for (const bool alongRows : {false, true}) {
        SCOPED_TRACE(testing::Message() << "side " << n << ", " << flipPercent << "% changes along "
                                        << (alongRows ? "rows" : "columns"));
        const ModuleMatrix matrix = RandomRunsMatrix(n, flipPercent, alongRows, random);
        expectBothScore(matrix, ReferenceScore(matrix, n));
      }
    }
  }
  // Real trials: every version, every mask, random texts of every fill and one text of a single
  // letter repeated, whose long runs cut the run counts deep into the diagonals.
  for (int16_t v = 0; v < kVersionCount; ++v) {
    const CorrectionLevel level = kAllLevels[static_cast<size_t>(v % 4)];
    const int capacity = (DataCapacityBits[LevelRow(level)][v] - (v < 9 ? 12 : 20)) / 8;
    std::vector<std::string> texts(3);
    for (size_t t = 0; t < 2; ++t) {
      texts[t].resize(static_cast<size_t>(capacity - static_cast<int>(random() % 4)));
      for (char& c : texts[t]) c = static_cast<char>(random());
    }
    texts[2] = std::string(static_cast<size_t>(capacity), 'U');
    for (size_t t = 0; t < texts.size(); ++t) {
      const Encoded e = Encode(texts[t], level);
      ASSERT_EQ(e.versionIndex, v) << "text " << t;
      for (int mask = 0; mask < 8; ++mask) {
        SCOPED_TRACE(testing::Message()
                     << "version " << v + 1 << ", text " << t << ", mask " << mask);
        ModuleMatrix trial = LayOutFunctionPatterns(v);
        ApplyMask(trial, e.codewords, level, mask);
        expectBothScore(trial, ReferenceScore(trial, SymbolSide(trial)));
      }
    }
  }
  if (!popcount) {
    GTEST_SKIP() << "this processor has no popcount instruction: only the arithmetic counting "
                    "was scored";
  }
}

TEST(Masking, PickMaskTakesTheFirstLowestScoreBelow30000) {
  struct Case {
    std::array<int32_t, 8> scores;
    int mask;
  };
  const Case cases[] = {
      {{500, 400, 300, 300, 600, 700, 800, 900}, 2},
      {{30000, 30000, 30000, 30000, 30000, 30000, 30000, 30000}, 0},
      {{40000, 35000, 31000, 30000, 30001, 32000, 29999, 50000}, 6},
      {{100, 100, 100, 100, 100, 100, 100, 100}, 0},
      {{900, 800, 700, 600, 500, 400, 300, 200}, 7},
  };
  for (const Case& c : cases) EXPECT_EQ(PickMask(c.scores), c.mask);
}

TEST(Masking, SelectMaskFinishesTheMatrixWithTheBestOfEightFreshTrials) {
  const std::pair<std::string, CorrectionLevel> texts[] = {
      {"abc", CorrectionLevel::M},
      {"", CorrectionLevel::L},
      {"https://example.org/?q=18004", CorrectionLevel::H},
      {std::string(400, 'x'), CorrectionLevel::Q}};
  for (const auto& [text, level] : texts) {
    const Encoded e = Encode(text, level);
    const ModuleMatrix laidOut = LayOutFunctionPatterns(e.versionIndex);
    std::array<int32_t, 8> scores{};
    std::array<ModuleMatrix, 8> trials;
    for (int mask = 0; mask < 8; ++mask) {
      trials[static_cast<size_t>(mask)] = laidOut;
      ApplyMask(trials[static_cast<size_t>(mask)], e.codewords, level, mask);
      scores[static_cast<size_t>(mask)] = ScoreMask(trials[static_cast<size_t>(mask)]);
    }
    const MaskedSymbol selected = SelectMask(e.versionIndex, e.codewords, level);
    EXPECT_EQ(selected.mask, PickMask(scores)) << text.size() << " bytes at level " << level;
    EXPECT_EQ(selected.matrix.cells, trials[static_cast<size_t>(selected.mask)].cells);
  }
}

TEST(Masking, AbcAtLevelMIsTheKnownSymbol) {
  // Made by an independent encoder for the same codewords and mask.
  const std::vector<std::string> expected = {
      "#######...###.#######", "#.....#..##...#.....#", "#.###.#.###...#.###.#",
      "#.###.#.#..##.#.###.#", "#.###.#.#.#.#.#.###.#", "#.....#.#.##..#.....#",
      "#######.#.#.#.#######", "........##...........", "#.#####..###..#####..",
      "###..#.##..####...#.#", ".#....##.#..#.##...#.", "....#...#.#####..###.",
      ".#..###.#.#.#..#.....", "........#...#..#..#.#", "#######...##.#..##.#.",
      "#.....#.##.....##.###", "#.###.#.##.#.#..#.#..", "#.###.#.##.####..#...",
      "#.###.#.#...#.##.....", "#.....#....####..#...", "#######.###.#..#..##.",
  };
  const Encoded e = Encode("abc", CorrectionLevel::M);
  const MaskedSymbol selected = SelectMask(e.versionIndex, e.codewords, CorrectionLevel::M);
  EXPECT_EQ(selected.mask, 2);
  EXPECT_EQ(selected.matrix.cells, MatrixFromRows(expected).cells);
}

// Every version, each at one level, a text that fills it: placing all-ones bits sets every module
// and leaves exactly the version's remainder modules light; the finished symbol is its chosen
// trial, with a light quiet zone.
TEST(Masking, EveryVersionPlacesItsBitsAndEndsAsItsChosenTrial) {
  const auto keepAll = [](int16_t, int16_t) { return true; };
  for (int16_t v = 0; v < kVersionCount; ++v) {
    SCOPED_TRACE(testing::Message() << "version " << v + 1);
    const int bitCount = 8 * TotalCodewords(v);
    const Codewords ones(static_cast<size_t>(TotalCodewords(v)), 0xFF);
    ModuleMatrix placed = LayOutFunctionPatterns(v);
    WriteFormatInfo(placed, CorrectionLevel::L, 0);
    const ModuleMatrix before = placed;
    PlaceData(placed, ones, keepAll);
    int placedDark = 0;
    int placedLight = 0;
    for (size_t i = 0; i < placed.cells.size(); ++i) {
      ASSERT_NE(placed.cells[i], kUnset);
      if (before.cells[i] == kUnset) ++(placed.cells[i] == kDark ? placedDark : placedLight);
    }
    EXPECT_EQ(placedDark, bitCount);
    EXPECT_EQ(placedLight, kRemainderModules[static_cast<size_t>(v)]);

    const CorrectionLevel level = kAllLevels[static_cast<size_t>(v % 4)];
    const int bytes = (DataCapacityBits[LevelRow(level)][v] - (v < 9 ? 12 : 20)) / 8;
    const Encoded e =
        Encode(std::string(static_cast<size_t>(bytes), static_cast<char>('A' + v)), level);
    ASSERT_EQ(e.versionIndex, v);
    const auto [mask, matrix] = SelectMask(v, e.codewords, level);
    const int n = SymbolSide(matrix);
    for (int a = 0; a < matrix.side; ++a) {
      for (int b = 0; b < matrix.side; ++b) {
        const uint8_t cell = matrix.cells[static_cast<size_t>(a * matrix.side + b)];
        const bool quietZone = a < 4 || b < 4 || a >= n + 4 || b >= n + 4;
        ASSERT_TRUE(quietZone ? cell == kLight : cell == kLight || cell == kDark)
            << "cell (" << a << ", " << b << ")";
      }
    }
    ModuleMatrix trial = LayOutFunctionPatterns(v);
    ApplyMask(trial, e.codewords, level, mask);
    EXPECT_EQ(matrix.cells, trial.cells) << "mask " << mask;
  }
}

// SelectMask takes each version's function patterns from a layout made once per version and
// writes each trial's format information over the last one's: in every version, at every level in
// turn, its choice is the lowest of the eight trials that ApplyMask makes from a fresh layout,
// scored module by module, and a second symbol of the version (from the same layout) comes out
// as its own trial.
TEST(Masking, SelectMaskChoosesTheLowestReferenceScoreInEveryVersion) {
  std::minstd_rand random(27);
  for (int16_t v = 0; v < kVersionCount; ++v) {
    SCOPED_TRACE(testing::Message() << "version " << v + 1);
    const CorrectionLevel level = kAllLevels[static_cast<size_t>((v + 1) % 4)];
    const int bytes = (DataCapacityBits[LevelRow(level)][v] - (v < 9 ? 12 : 20)) / 8;
    for (int text = 0; text < 2; ++text) {
      std::string randomText(static_cast<size_t>(bytes), '\0');
      for (char& c : randomText) c = static_cast<char>(random());
      const Encoded e = Encode(randomText, level);
      ASSERT_EQ(e.versionIndex, v);
      std::array<int32_t, 8> scores{};
      std::array<ModuleMatrix, 8> trials;
      for (int mask = 0; mask < 8; ++mask) {
        ModuleMatrix& trial = trials[static_cast<size_t>(mask)];
        trial = LayOutFunctionPatterns(v);
        ApplyMask(trial, e.codewords, level, mask);
        scores[static_cast<size_t>(mask)] = ReferenceScore(trial, SymbolSide(trial));
      }
      const MaskedSymbol selected = SelectMask(v, e.codewords, level);
      EXPECT_EQ(selected.mask, PickMask(scores)) << "text " << text;
      EXPECT_EQ(selected.matrix.cells, trials[static_cast<size_t>(selected.mask)].cells)
          << "text " << text;
    }
  }
}

TEST(Masking, FullVersion40OfLettersUScoresMask2AboveTheLimit) {
  const Encoded e = Encode(std::string(facts::kMostBytes[0], 'U'), CorrectionLevel::L);
  ASSERT_EQ(e.versionIndex, 39);
  ModuleMatrix trial = LayOutFunctionPatterns(39);
  ApplyMask(trial, e.codewords, CorrectionLevel::L, 2);
  const int32_t expected = ReferenceRunAndSquareTerms(trial, 177);
  EXPECT_GE(expected, 30000);
  EXPECT_EQ(RunAndSquareTerms(trial), expected);

  EXPECT_NE(SelectMask(39, e.codewords, CorrectionLevel::L).mask, 2);
}

}  // namespace
