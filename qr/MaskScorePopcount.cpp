// The mask score with the popcount instruction. CMakeLists.txt builds this file, and only this
// one, with -mpopcnt; MaskScore.cpp calls it only where the processor has the instruction.
#include "qr/MaskScoreBuilds.h"

#ifdef LUMVARO_HAS_POPCOUNT_SCORE
#ifndef __POPCNT__
#error "MaskScorePopcount.cpp is built with -mpopcnt"
#endif
#include <cstddef>
#include <cstdint>
#include <utility>

#include "qr/MaskScoreBuilds.h"
#include "qr/ModuleLines.h"

#define LUMVARO_SCORE_BUILD score_with_popcount

namespace score_with_popcount {
namespace {

// --- The primitives MaskScoreTerms.inc counts with ---------------------------------------------
// The builtin rather than std::popcount, an inline function that both builds would share.

template <int Words>
int CountModules(const ModuleBits<Words>& a) {
  return [&a]<size_t... I>(std::index_sequence<I...>) {
    return (__builtin_popcountll(a.words[I]) + ...);
  }
  (std::make_index_sequence<Words>());
}

int CountBits(uint64_t word) { return __builtin_popcountll(word); }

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
}  // namespace score_with_popcount

#include "qr/MaskScoreTerms.inc"
#endif
