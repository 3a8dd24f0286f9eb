// The mask score's terms one by one, for the tests: the score's own source built a third time,
// with the entry points that only the tests call (QrTestSupport.h), so that the module carries
// none of them.
#include "QrTestSupport.h"

#define LUMVARO_SCORE_BUILD score_terms_for_tests
#define LUMVARO_SCORE_WITH_POPCOUNT 0
#define LUMVARO_SCORE_TERMS_FOR_TESTS 1
#include "qr/MaskScoreTerms.inc"
