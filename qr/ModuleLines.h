// A row or column of a symbol as a set of bits, so that the mask score can look at 64 modules
// in one step instead of one. The width is a template argument: a symbol up to 64 modules wide
// (versions 1 to 11) is scored one word a line, and a diagonal that starts past a word's end
// leaves that word out.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <utility>

// Module i is bit i % 64 of words[i / 64]. Not cleared when made: the mask trials keep several
// symbols' worth of lines and write only the words that are read.
template <int Words>
struct ModuleBits {
  std::array<uint64_t, Words> words;
};

// The widest line, version 40's 177 modules, held in three words.
constexpr int kLineWords = 3;
constexpr int kModuleLineBits = 64 * kLineWords;
using ModuleLine = ModuleBits<kLineWords>;

// The result of op(i) for each word i, written out word by word rather than as a loop, so that
// the words of a line stay in registers.
template <int Words, typename Op>
[[gnu::always_inline]] inline ModuleBits<Words> EachWord(Op op) {
  return [&op]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
    return ModuleBits<Words>{{op(static_cast<int>(I))...}};
  }
  (std::make_index_sequence<Words>());
}

// Words of the line from word `skip` on: module i of the result is module 64·skip + i.
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> WordsFrom(const ModuleLine& line, int skip) {
  return EachWord<Words>([&](int i)
                             __attribute__((always_inline)) { return line.words[skip + i]; });
}

template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> operator&(const ModuleBits<Words>& a,
                                                          const ModuleBits<Words>& b) {
  return EachWord<Words>([&](int i)
                             __attribute__((always_inline)) { return a.words[i] & b.words[i]; });
}
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> operator|(const ModuleBits<Words>& a,
                                                          const ModuleBits<Words>& b) {
  return EachWord<Words>([&](int i)
                             __attribute__((always_inline)) { return a.words[i] | b.words[i]; });
}
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> operator^(const ModuleBits<Words>& a,
                                                          const ModuleBits<Words>& b) {
  return EachWord<Words>([&](int i)
                             __attribute__((always_inline)) { return a.words[i] ^ b.words[i]; });
}
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> operator~(const ModuleBits<Words>& a) {
  return EachWord<Words>([&](int i) __attribute__((always_inline)) { return ~a.words[i]; });
}

// Module i moves to i + n, for 0 < n < 64.
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> ShiftUp(const ModuleBits<Words>& a, int n) {
  return EachWord<Words>([&](int i) __attribute__((always_inline)) {
    return i == 0 ? a.words[0] << n : a.words[i] << n | a.words[i - 1] >> (64 - n);
  });
}

// Module i moves to i - 1; module 0 drops out.
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> ShiftDownOne(const ModuleBits<Words>& a) {
  return EachWord<Words>([&](int i) __attribute__((always_inline)) {
    return i + 1 == Words ? a.words[i] >> 1 : a.words[i] >> 1 | a.words[i + 1] << 63;
  });
}

// Modules 0 to n - 1, for 0 <= n <= 64 · Words.
template <int Words>
[[gnu::always_inline]] inline ModuleBits<Words> FirstModules(int n) {
  return EachWord<Words>([n](int i) __attribute__((always_inline)) {
    const int inWord = n - 64 * i;
    return inWord >= 64 ? ~uint64_t{0} : inWord <= 0 ? 0 : (uint64_t{1} << inWord) - 1;
  });
}

// Bit counts of the sixteen nibbles of a word, each in its nibble. Without a popcount
// instruction in the baseline instruction sets, count in parallel.
[[gnu::always_inline]] inline uint64_t CountBitsPerNibble(uint64_t word) {
  word -= word >> 1 & 0x5555555555555555ULL;
  return (word & 0x3333333333333333ULL) + (word >> 2 & 0x3333333333333333ULL);
}

// Bit counts of the eight bytes of a word, each in its byte.
[[gnu::always_inline]] inline uint64_t CountBitsPerByte(uint64_t word) {
  const uint64_t perNibble = CountBitsPerNibble(word);
  return (perNibble + (perNibble >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

// The sum of the eight bytes, when it is below 256.
[[gnu::always_inline]] inline int SumOfBytes(uint64_t bytes) {
  return static_cast<int>(bytes * 0x0101010101010101ULL >> 56);
}

// Byte counts (each below 256) added pairwise into four 16-bit lanes, for sums that outgrow a
// byte.
[[gnu::always_inline]] inline uint64_t BytesToLanes(uint64_t bytes) {
  return (bytes & 0x00FF00FF00FF00FFULL) + (bytes >> 8 & 0x00FF00FF00FF00FFULL);
}

// The sum of the four 16-bit lanes, when it is below 65536.
[[gnu::always_inline]] inline int SumOfLanes(uint64_t lanes) {
  return static_cast<int>(lanes * 0x0001000100010001ULL >> 48);
}

// Bit counts of the line's words, added byte by byte: each byte at most 8 · Words. The counts
// are added while they are still per nibble (at most 4 · Words <= 12 each), and spread to bytes
// once.
template <int Words>
[[gnu::always_inline]] inline uint64_t CountModulesPerByte(const ModuleBits<Words>& a) {
  static_assert(Words <= 3);
  if constexpr (Words == 1) {
    return CountBitsPerByte(a.words[0]);
  } else {
    const uint64_t perNibble =
        [&a]<size_t... I>(std::index_sequence<I...>) __attribute__((always_inline)) {
      return (CountBitsPerNibble(a.words[I]) + ...);
    }
    (std::make_index_sequence<Words>());
    return (perNibble & 0x0F0F0F0F0F0F0F0FULL) + (perNibble >> 4 & 0x0F0F0F0F0F0F0F0FULL);
  }
}

// How the score counts bits. The functions that take a BitCounting are inlined by force, so that
// kPopcount compiles to the instruction in the functions built for it. kArithmetic counts in
// parallel within a word (CountBitsPerByte and the sums after it), which every x86 processor runs;
// kPopcount counts each word with one instruction, and is compiled only into functions built for
// processors that have it.
enum class BitCounting { kArithmetic, kPopcount };

template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline int CountModules(const ModuleBits<Words>& a) {
  if constexpr (Counting == BitCounting::kPopcount) {
    static_assert(Words <= 3);
    int count = std::popcount(a.words[0]);
    if constexpr (Words >= 2) count += std::popcount(a.words[1]);
    if constexpr (Words >= 3) count += std::popcount(a.words[2]);
    return count;
  } else {
    static_assert(8 * 8 * Words < 256);
    return SumOfBytes(CountModulesPerByte(a));
  }
}

// The position of set bit number n (0 = the lowest), or 64 · Words when there are n or fewer.
template <BitCounting Counting, int Words>
[[gnu::always_inline]] inline int PositionOfSetBit(const ModuleBits<Words>& a, int n) {
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kHighBits = 0x8080808080808080ULL;
  for (int i = 0; i < Words; ++i) {
    if constexpr (Counting == BitCounting::kPopcount) {
      // Words passed over are counted whole; only the word that holds the bit is counted byte by
      // byte.
      const int inWord = std::popcount(a.words[i]);
      if (n >= inWord) {
        n -= inWord;
        continue;
      }
    }
    // Byte b: the set bits in bytes 0 to b, at most 64.
    const uint64_t through = CountBitsPerByte(a.words[i]) * kOnes;
    if constexpr (Counting == BitCounting::kArithmetic) {
      const auto inWord = static_cast<int>(through >> 56);
      if (n >= inWord) {
        n -= inWord;
        continue;
      }
    }
    // Bit 7 of each byte whose running count exceeds n (< 64): 128 + count - (n + 1) borrows
    // from bit 7 exactly when count <= n, and never from the next byte.
    const uint64_t beyond =
        ((through | kHighBits) - static_cast<uint64_t>(n + 1) * kOnes) & kHighBits;
    const int byte = std::countr_zero(beyond) / 8;
    n -= static_cast<int>((through << 8) >> (8 * byte) & 0xFF);
    auto bits = static_cast<uint8_t>(a.words[i] >> (8 * byte));
    for (; n > 0; --n) bits = static_cast<uint8_t>(bits & (bits - 1));
    return 64 * i + 8 * byte + std::countr_zero(bits);
  }
  return 64 * Words;
}
