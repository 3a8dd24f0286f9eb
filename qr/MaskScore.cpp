/*
 * Chooses at run time between two builds of the mask score and ranks the finished scores. The
 * processor is queried on the first request, and later trials reuse that answer. PickMask needs
 * all eight scores filled in first.
 */
#include "qr/MaskScore.h"

#include <cstddef>
#include <cstdlib>

#include "base/Checks.h"
#include "qr/MaskScoreBuilds.h"

#ifdef LUMVARO_HAS_POPCOUNT_SCORE
#include <cpuid.h>
#endif

namespace {

#ifdef LUMVARO_HAS_POPCOUNT_SCORE
// Every x86-64 and i386 processor runs the arithmetic build; the popcount instruction came later
// (with SSE4.2 on Intel, SSE4a on AMD).
bool ProcessorHasPopcount() {
  unsigned eax = 0;
  unsigned ebx = 0;
  unsigned ecx = 0;
  unsigned edx = 0;
  // A zero return means CPUID lacks leaf 1, so ecx is tested only after success.
  return __get_cpuid(1, &eax, &ebx, &ecx, &edx) != 0 && (ecx & bit_POPCNT) != 0;
}
#endif

}  // namespace

BitCounting ProcessorBitCounting() {
#ifdef LUMVARO_HAS_POPCOUNT_SCORE
  static const BitCounting counting =
      ProcessorHasPopcount() ? BitCounting::kPopcount : BitCounting::kArithmetic;
  return counting;
#else
  return BitCounting::kArithmetic;
#endif
}

int32_t TrialScore(const TrialLines& trial, BitCounting counting) {
  if (counting == BitCounting::kPopcount) {
    LUMVARO_CHECK(ProcessorBitCounting() == BitCounting::kPopcount);
#ifdef LUMVARO_HAS_POPCOUNT_SCORE
    return score_with_popcount::Score(trial);
#endif
  }
  return score_with_arithmetic::Score(trial);
}

int32_t TrialScore(const TrialLines& trial) { return TrialScore(trial, ProcessorBitCounting()); }

int32_t BalanceTerm(int16_t darkModules, int16_t N) {
  // With N = 21 and 250 dark modules, |5000 - 4410| / 441 truncates to 1 step, hence 10 points;
  // below one full step the term is 0.
  const int32_t total = static_cast<int32_t>(N) * N;
  // |dark / total - 1/2| in whole steps of 1 / kBalanceSteps.
  const int32_t steps =
      std::abs(kBalanceSteps * static_cast<int32_t>(darkModules) - kBalanceSteps / 2 * total) /
      total;
  return kBalancePoints * steps;
}

int PickMask(const std::array<int32_t, 8>& scores) {
  // Starting at the limit makes the strict comparison below reject scores of 30000 or more,
  // leaving mask 0.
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
