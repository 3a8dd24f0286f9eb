// The mask score with the popcount instruction. CMakeLists.txt builds this file, and only this
// one, with -mpopcnt; MaskScore.cpp calls it only where the processor has the instruction.
#include "qr/MaskScoreBuilds.h"

#ifdef LUMVARO_HAS_POPCOUNT_SCORE
#ifndef __POPCNT__
#error "MaskScorePopcount.cpp is built with -mpopcnt"
#endif
#define LUMVARO_SCORE_BUILD score_with_popcount
#define LUMVARO_SCORE_WITH_POPCOUNT 1
#include "qr/MaskScoreTerms.inc"
#endif
