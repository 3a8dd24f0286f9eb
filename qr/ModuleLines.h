// A row or column of a symbol as a set of bits, so that the mask score can look at 64 modules
// in one step instead of one.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

// Up to 192 modules: module i is bit i % 64 of words[i / 64]. Bits past the line's end are 0.
struct ModuleLine {
  std::array<uint64_t, 3> words{};
};

constexpr int kModuleLineBits = 192;

inline ModuleLine operator&(const ModuleLine& a, const ModuleLine& b) {
  return {{a.words[0] & b.words[0], a.words[1] & b.words[1], a.words[2] & b.words[2]}};
}
inline ModuleLine operator|(const ModuleLine& a, const ModuleLine& b) {
  return {{a.words[0] | b.words[0], a.words[1] | b.words[1], a.words[2] | b.words[2]}};
}
inline ModuleLine operator^(const ModuleLine& a, const ModuleLine& b) {
  return {{a.words[0] ^ b.words[0], a.words[1] ^ b.words[1], a.words[2] ^ b.words[2]}};
}
inline ModuleLine operator~(const ModuleLine& a) {
  return {{~a.words[0], ~a.words[1], ~a.words[2]}};
}

// Module i moves to i + n, for 0 < n < 64.
inline ModuleLine ShiftUp(const ModuleLine& a, int n) {
  return {{a.words[0] << n, a.words[1] << n | a.words[0] >> (64 - n),
           a.words[2] << n | a.words[1] >> (64 - n)}};
}

// Module i moves to i - n, for 0 <= n < 192; the first n modules drop out.
inline ModuleLine ShiftDown(const ModuleLine& a, int n) {
  const int skip = n / 64;
  const int bits = n % 64;
  ModuleLine result;
  for (int i = 0; i + skip < 3; ++i) {
    result.words[i] = a.words[i + skip] >> bits;
    if (bits != 0 && i + skip + 1 < 3) result.words[i] |= a.words[i + skip + 1] << (64 - bits);
  }
  return result;
}

// Modules 0 to n - 1, for 0 <= n <= 192.
inline ModuleLine FirstModules(int n) {
  ModuleLine result;
  for (int i = 0; i < 3; ++i) {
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

inline int CountBits(uint64_t word) {
  return static_cast<int>(CountBitsPerByte(word) * 0x0101010101010101ULL >> 56);
}

inline int CountModules(const ModuleLine& a) {
  return CountBits(a.words[0]) + CountBits(a.words[1]) + CountBits(a.words[2]);
}

// The position of set bit number n (0 = the lowest), or kModuleLineBits when there are n or
// fewer.
inline int PositionOfSetBit(const ModuleLine& a, int n) {
  for (int i = 0; i < 3; ++i) {
    const uint64_t perByte = CountBitsPerByte(a.words[i]);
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
  return kModuleLineBits;
}
