// The mask score for every processor: bits counted in parallel within a word, and counts added
// byte by byte, to be spread to bytes and added up once. Without the popcount build the score
// takes W1 +6.3 %, W2 +7.5 %, W3 +10.0 %, W4 +6.9 % instructions (scripts/bench-callgrind.sh).
#include <cstddef>
#include <cstdint>
#include <utility>

#include "qr/MaskScoreBuilds.h"
#include "qr/ModuleLines.h"

#define LUMVARO_SCORE_BUILD score_with_arithmetic
#include "qr/MaskScoreByteCounts.inc"

namespace score_with_arithmetic {
namespace {

// The sum of the eight bytes, when it is below 256.
int SumOfBytes(uint64_t bytes) { return static_cast<int>(bytes * kLowBitOfEachByte >> 56); }

// Byte counts (each below 256) added pairwise into four 16-bit lanes, for sums that outgrow a
// byte.
uint64_t BytesToLanes(uint64_t bytes) {
  return (bytes & 0x00FF00FF00FF00FFULL) + (bytes >> 8 & 0x00FF00FF00FF00FFULL);
}

// The sum of the four 16-bit lanes, when it is below 65536.
int SumOfLanes(uint64_t lanes) { return static_cast<int>(lanes * 0x0001000100010001ULL >> 48); }

// Bit counts of the line's words, added byte by byte: each byte at most 8 · Words. The counts
// are added while they are still per nibble (at most 4 · Words <= 12 each), and spread to bytes
// once.
template <int Words>
uint64_t CountModulesPerByte(const ModuleBits<Words>& a) {
  static_assert(Words <= 3);
  if constexpr (Words == 1) {
    return CountBitsPerByte(a.words[0]);
  } else {
    const uint64_t perNibble = [&a]<size_t... I>(std::index_sequence<I...>) {
      return (CountBitsPerNibble(a.words[I]) + ...);
    }
    (std::make_index_sequence<Words>());
    return (perNibble & 0x0F0F0F0F0F0F0F0FULL) + (perNibble >> 4 & 0x0F0F0F0F0F0F0F0FULL);
  }
}

// --- The primitives MaskScoreTerms.inc counts with ---------------------------------------------

template <int Words>
int CountModules(const ModuleBits<Words>& a) {
  static_assert(8 * 8 * Words < 256);
  return SumOfBytes(CountModulesPerByte(a));
}

// Byte 7 of the running counts, which the caller's SetBitAmongBytes computes again: one
// multiplication for both once the compiler has seen them.
int CountBits(uint64_t word) { return static_cast<int>(RunningCountsPerByte(word) >> 56); }

// Eight byte counts, moved into 16-bit lanes before a byte could overflow.
class BitTally {
 public:
  template <int Words>
  void Add(const ModuleBits<Words>& line) {
    static_assert(kTallyLinesBeforeSpill * 8 * Words < 256);
    bytes_ += CountModulesPerByte(line);
  }
  void Spill() {
    lanes_ += BytesToLanes(bytes_);
    bytes_ = 0;
  }
  int32_t Total() const { return SumOfLanes(lanes_ + BytesToLanes(bytes_)); }

 private:
  uint64_t bytes_ = 0;
  uint64_t lanes_ = 0;
};

}  // namespace
}  // namespace score_with_arithmetic

#include "qr/MaskScoreTerms.inc"
