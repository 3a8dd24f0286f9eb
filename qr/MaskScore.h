// The mask score: how the encoder ranks the eight data masks, every rule and weight of it in this
// file. Lower is better. Deliberately this component's own score, not the usual four penalty
// rules (no finder-like term, runs measured from the diagonal only): the symbols it chooses must
// stay as they are (Masking.ScoreMaskAgreesWithTheRulesTakenModuleByModule,
// Masking.AbcAtLevelMIsTheKnownSymbol).
//
// - Runs, per diagonal k: the runs of equal modules in row k from column k rightwards and in
//   column k from row k downwards. Only the first t runs of each count, t the smaller of their run
//   counts; a counted run of kShortestScoredRun or more modules adds kShortestRunPoints, and
//   kLongerRunPointsPerModule for each module past kShortestScoredRun (h - 2 for a run of h).
// - Squares: kSquarePoints for every 2 x 2 square of equal modules, overlapping squares each
//   counted.
// - Balance: kBalancePoints for each full 1/kBalanceSteps of the modules (5%) by which the dark
//   share departs from one half.
// A mask scoring kUnacceptableScore or more never wins, and mask 0 is taken when none scores below
// (Masking.PickMaskTakesTheFirstLowestScoreBelow30000,
// Masking.FullVersion40OfLettersUScoresMask2AboveTheLimit).
//
// The score is computed line by line on a packed symbol, 64 modules a word (MaskScoreTerms.inc,
// built for every x86 processor and again with the popcount instruction). The tests score a
// ModuleMatrix by packing it as the trials are packed (tests/qr/QrTestSupport.h).
#pragma once

#include <array>
#include <cstdint>

#include "qr/PackedSymbol.h"
#include "qr/Types.h"

constexpr int kShortestScoredRun = 5;
constexpr int32_t kShortestRunPoints = 3;
constexpr int32_t kLongerRunPointsPerModule = 1;
constexpr int32_t kSquarePoints = 3;
constexpr int32_t kBalancePoints = 10;
constexpr int32_t kBalanceSteps = 20;
constexpr int32_t kUnacceptableScore = 30000;

// A symbol as the score reads it: `symbol` with its data modules (set in `data`) inverted where
// the mask inverts them, column x by columnInversions[x % 6] and row y by rowInversions[y % 12].
// The lines are made as they are read, so a trial costs no copy of the symbol.
struct TrialLines {
  const PackedSymbol& symbol;
  PackedLines data;
  const std::array<ModuleLine, 6>& columnInversions;
  const std::array<ModuleLine, 12>& rowInversions;
};

// How the score counts bits: kArithmetic in parallel within a word, which every x86 processor
// runs; kPopcount with the popcount instruction, one word at a time.
enum class BitCounting { kArithmetic, kPopcount };

// The counting that this process scores with: kPopcount where the processor has the popcount
// instruction, kArithmetic elsewhere. Asked of the processor once.
BitCounting ProcessorBitCounting();

// The whole score of a trial, counted as ProcessorBitCounting() says.
int32_t TrialScore(const TrialLines& trial);

// The whole score of a trial, counted as `counting` says: the same score either way.
// kPopcount only where ProcessorBitCounting() is kPopcount.
int32_t TrialScore(const TrialLines& trial, BitCounting counting);

// The mask with the lowest score below kUnacceptableScore, the lower mask on a tie; mask 0 when
// none is below.
int PickMask(const std::array<int32_t, 8>& scores);

// The balance term of `darkModules` dark modules among the N x N.
int32_t BalanceTerm(int16_t darkModules, int16_t N);
