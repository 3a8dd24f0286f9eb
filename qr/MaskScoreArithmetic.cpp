// The mask score for every processor: bits counted in parallel within a word.
#define LUMVARO_SCORE_BUILD score_with_arithmetic
#define LUMVARO_SCORE_WITH_POPCOUNT 0
#include "qr/MaskScoreTerms.inc"
