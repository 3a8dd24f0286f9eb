// The mask score's two builds (MaskScoreTerms.inc): one for every x86 processor, one with the
// popcount instruction. Each scores a trial just as the other does; MaskScore.cpp calls the
// popcount one only where the processor has the instruction.
#pragma once

#include <cstdint>

#include "qr/MaskScore.h"

// The most lines the score adds to a BitTally (MaskScoreTerms.inc) between two spills: eight
// lines of three words put at most 8 · 8 · 3 = 192 in a byte of the arithmetic build's counts.
constexpr int kTallyLinesBeforeSpill = 8;

namespace score_with_arithmetic {
int32_t Score(const TrialLines& trial);
}  // namespace score_with_arithmetic

#if defined(__x86_64__) || defined(__i386__)
#define LUMVARO_HAS_POPCOUNT_SCORE 1
namespace score_with_popcount {
int32_t Score(const TrialLines& trial);
}  // namespace score_with_popcount
#endif
