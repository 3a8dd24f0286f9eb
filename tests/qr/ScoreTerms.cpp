// The mask score's terms one by one, for the tests: the score's own algorithm built a third time,
// with the entry points that only the tests call (QrTestSupport.h), so that the module carries
// none of them. Its primitives here count bit by bit, as plainly as they can be written, so that a
// term that fails points at the algorithm; the two builds' own primitives are held against the
// reference score whole (Masking tests).
#include <cstdint>

#include "QrTestSupport.h"
#include "qr/MaskScoreBuilds.h"
#include "qr/ModuleLines.h"

#define LUMVARO_SCORE_BUILD score_terms_for_tests
#define LUMVARO_SCORE_TERMS_FOR_TESTS 1

namespace score_terms_for_tests {
namespace {

template <int Words>
int CountModules(const ModuleBits<Words>& a) {
  int count = 0;
  for (int i = 0; i < 64 * Words; ++i) count += static_cast<int>(a.words[i / 64] >> i % 64 & 1);
  return count;
}

int CountBits(uint64_t word) {
  int count = 0;
  for (int i = 0; i < 64; ++i) count += static_cast<int>(word >> i & 1);
  return count;
}

class BitTally {
 public:
  template <int Words>
  void Add(const ModuleBits<Words>& line) {
    total_ += CountModules(line);
  }
  void Spill() {}
  int32_t Total() const { return total_; }

 private:
  int32_t total_ = 0;
};

}  // namespace
}  // namespace score_terms_for_tests

#include "qr/MaskScoreTerms.inc"
