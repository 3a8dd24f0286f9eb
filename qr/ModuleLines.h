// A row or column of a symbol as a set of bits, so that the mask score can look at 64 modules
// in one step instead of one. The width is a template argument: a symbol up to 64 modules wide
// (versions 1 to 11) is scored one word a line, and a diagonal that starts past a word's end
// leaves that word out.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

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

// Words of the line from word `skip` on: module i of the result is module 64·skip + i.
template <int Words>
ModuleBits<Words> WordsFrom(const ModuleLine& line, int skip) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) result.words[i] = line.words[skip + i];
  return result;
}

template <int Words>
ModuleBits<Words> operator&(const ModuleBits<Words>& a, const ModuleBits<Words>& b) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) result.words[i] = a.words[i] & b.words[i];
  return result;
}
template <int Words>
ModuleBits<Words> operator|(const ModuleBits<Words>& a, const ModuleBits<Words>& b) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) result.words[i] = a.words[i] | b.words[i];
  return result;
}
template <int Words>
ModuleBits<Words> operator^(const ModuleBits<Words>& a, const ModuleBits<Words>& b) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) result.words[i] = a.words[i] ^ b.words[i];
  return result;
}
template <int Words>
ModuleBits<Words> operator~(const ModuleBits<Words>& a) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) result.words[i] = ~a.words[i];
  return result;
}

// Module i moves to i + n, for 0 < n < 64.
template <int Words>
ModuleBits<Words> ShiftUp(const ModuleBits<Words>& a, int n) {
  ModuleBits<Words> result;
  result.words[0] = a.words[0] << n;
  for (int i = 1; i < Words; ++i) result.words[i] = a.words[i] << n | a.words[i - 1] >> (64 - n);
  return result;
}

// Module i moves to i - 1; module 0 drops out.
template <int Words>
ModuleBits<Words> ShiftDownOne(const ModuleBits<Words>& a) {
  ModuleBits<Words> result;
  for (int i = 0; i + 1 < Words; ++i) result.words[i] = a.words[i] >> 1 | a.words[i + 1] << 63;
  result.words[Words - 1] = a.words[Words - 1] >> 1;
  return result;
}

// Modules 0 to n - 1, for 0 <= n <= 64 · Words.
template <int Words>
ModuleBits<Words> FirstModules(int n) {
  ModuleBits<Words> result;
  for (int i = 0; i < Words; ++i) {
    const int inWord = n - 64 * i;
    result.words[i] = inWord >= 64 ? ~uint64_t{0} : inWord <= 0 ? 0 : (uint64_t{1} << inWord) - 1;
  }
  return result;
}

inline void SetModule(ModuleLine& line, int i, bool dark) {
  const uint64_t bit = uint64_t{1} << (i % 64);
  line.words[i / 64] = dark ? line.words[i / 64] | bit : line.words[i / 64] & ~bit;
}

// Bit counts of the eight bytes of a word, each in its byte. Without a popcount instruction in
// the baseline instruction sets, count in parallel.
inline uint64_t CountBitsPerByte(uint64_t word) {
  word -= word >> 1 & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + (word >> 2 & 0x3333333333333333ULL);
  return (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
}

// The sum of the eight bytes, when it is below 256.
inline int SumOfBytes(uint64_t bytes) {
  return static_cast<int>(bytes * 0x0101010101010101ULL >> 56);
}

// Byte counts (each below 256) added pairwise into four 16-bit lanes, for sums that outgrow a
// byte.
inline uint64_t BytesToLanes(uint64_t bytes) {
  return (bytes & 0x00FF00FF00FF00FFULL) + (bytes >> 8 & 0x00FF00FF00FF00FFULL);
}

// The sum of the four 16-bit lanes, when it is below 65536.
inline int SumOfLanes(uint64_t lanes) {
  return static_cast<int>(lanes * 0x0001000100010001ULL >> 48);
}

// Bit counts of the line's words, added byte by byte: each byte at most 8 · Words.
template <int Words>
uint64_t CountModulesPerByte(const ModuleBits<Words>& a) {
  uint64_t sum = 0;
  for (int i = 0; i < Words; ++i) sum += CountBitsPerByte(a.words[i]);
  return sum;
}

template <int Words>
int CountModules(const ModuleBits<Words>& a) {
  static_assert(8 * 8 * Words < 256);
  return SumOfBytes(CountModulesPerByte(a));
}

// The position of set bit number n (0 = the lowest), or 64 · Words when there are n or fewer.
template <int Words>
int PositionOfSetBit(const ModuleBits<Words>& a, int n) {
  for (int i = 0; i < Words; ++i) {
    const uint64_t perByte = CountBitsPerByte(a.words[i]);
    if (n >= SumOfBytes(perByte)) {
      n -= SumOfBytes(perByte);
      continue;
    }
    for (int byte = 0; byte < 8; ++byte) {
      const int count = static_cast<int>(perByte >> (8 * byte) & 0xFF);
      if (n >= count) {
        n -= count;
        continue;
      }
      auto bits = static_cast<uint8_t>(a.words[i] >> (8 * byte));
      for (; n > 0; --n) bits = static_cast<uint8_t>(bits & (bits - 1));
      return 64 * i + 8 * byte + std::countr_zero(bits);
    }
  }
  return 64 * Words;
}
