// The mask score's two builds (MaskScoreTerms.inc): one for every x86 processor, one with the
// popcount instruction. Each scores a trial just as the other does; MaskScore.cpp calls the
// popcount one only where the processor has the instruction.
#pragma once

#include <cstdint>

#include "qr/MaskScore.h"

namespace score_with_arithmetic {
int32_t Score(const TrialLines& trial);
}  // namespace score_with_arithmetic

#if defined(__x86_64__) || defined(__i386__)
#define LUMVARO_HAS_POPCOUNT_SCORE 1
namespace score_with_popcount {
int32_t Score(const TrialLines& trial);
}  // namespace score_with_popcount
#endif
