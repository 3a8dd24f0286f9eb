// Huffman codes for deflate blocks, in named steps: the symbols sorted by count, optimal code
// lengths (Moffat and Katajainen's in-place computation, as libdeflate makes them), the longest
// codes given to the rarest symbols, canonical codes; and the run-length coding of a dynamic
// block's code lengths (RFC 1951, 3.2.7). Where the optimal code is longer than deflate allows,
// which is rare, the cheapest code within the limit takes its place, found by package-merge
// (LimitedLengthCounts), not by moving leaves up as libdeflate and zlib do. Test builds check that
// every code is complete and within its limit.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Checks.h"
#include "image/deflate/Format.h"

namespace deflater {

// How many codes of each length (index = length in bits; longer than any limit goes to the last).
using LengthCounts = std::array<uint32_t, 64>;

// The symbols that occur, rarest first (ties by symbol). At least two: a code of one symbol is
// incomplete, and some inflaters refuse it, so an unused symbol is added with a count of 1.
template <size_t N>
size_t SymbolsByCount(std::array<uint32_t, N>& counts, std::array<uint16_t, N>& order) {
  size_t used = 0;
  for (size_t s = 0; s < N; ++s) {
    if (counts[s] != 0) order[used++] = static_cast<uint16_t>(s);
  }
  for (size_t s = 0; used < 2; ++s) {
    if (counts[s] == 0) {
      counts[s] = 1;
      order[used++] = static_cast<uint16_t>(s);
    }
  }
  std::sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(used),
            [&counts](uint16_t a, uint16_t b) {
              return counts[a] != counts[b] ? counts[a] < counts[b] : a < b;
            });
  return used;
}

// Minimum-redundancy code lengths of n >= 2 weights in ascending order: how many leaves lie at
// each depth of an optimal tree. The weights are overwritten.
LengthCounts OptimalLengthCounts(uint32_t* a, int n);

// The cheapest code of n >= 2 weights in ascending order with no code longer than maxBits
// (2^maxBits >= n), by package-merge (Larmore and Hirschberg): how many codes of each length.
LengthCounts LimitedLengthCounts(const uint32_t* weights, int n, int maxBits);

// Code lengths for the counts, none above maxBits, the code complete (any inflater takes it).
template <size_t N>
std::array<uint8_t, N> CodeLengths(std::array<uint32_t, N> counts, int maxBits) {
  std::array<uint16_t, N> order{};
  const size_t used = SymbolsByCount(counts, order);
  std::array<uint32_t, N> weights{};
  for (size_t i = 0; i < used; ++i) weights[i] = counts[order[i]];
  LengthCounts perLength = OptimalLengthCounts(weights.data(), static_cast<int>(used));
  // Rarely, the optimal code is too long for deflate: then the best code within the limit.
  if (std::any_of(perLength.begin() + maxBits + 1, perLength.end(), [](uint32_t c) { return c; })) {
    for (size_t i = 0; i < used; ++i) weights[i] = counts[order[i]];
    perLength = LimitedLengthCounts(weights.data(), static_cast<int>(used), maxBits);
  }
  [[maybe_unused]] uint64_t kraft = 0;
  for (int length = 1; length <= maxBits; ++length) {
    kraft += uint64_t{perLength[static_cast<size_t>(length)]} << (maxBits - length);
  }
  LUMVARO_CHECK(kraft == uint64_t{1} << maxBits);

  // The rarest symbols take the longest codes.
  std::array<uint8_t, N> lengths{};
  size_t i = 0;
  for (size_t length = static_cast<size_t>(maxBits); length >= 1; --length) {
    for (uint32_t k = 0; k < perLength[length]; ++k) {
      lengths[order[i++]] = static_cast<uint8_t>(length);
    }
  }
  LUMVARO_CHECK(i == used);
  return lengths;
}

constexpr std::array<uint8_t, 256> MakeReversedBytes() {
  std::array<uint8_t, 256> reversed{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned b = 0; b < 8; ++b) {
      reversed[byte] |= static_cast<uint8_t>((byte >> b & 1) << (7 - b));
    }
  }
  return reversed;
}
// A code reversed through this table rather than a bit at a time: W1 1.4 % fewer instructions a
// call (a block's codes are made once, a cost that weighs on a small image).
inline constexpr std::array<uint8_t, 256> kReversedBytes = MakeReversedBytes();

// The low `bits` bits (at most 16) of value in the opposite order: both bytes reversed and
// swapped, then shifted down to `bits`.
inline uint16_t Reversed(uint32_t value, int bits) {
  const uint32_t both =
      uint32_t{kReversedBytes[value & 0xFF]} << 8 | kReversedBytes[value >> 8 & 0xFF];
  return static_cast<uint16_t>(both >> (16 - bits));
}

// Canonical codes (RFC 1951, 3.2.2), bit-reversed: deflate sends a code's first bit first, and
// the bit writer sends the low bits first.
template <size_t N>
std::array<uint16_t, N> CanonicalCodes(const std::array<uint8_t, N>& lengths) {
  std::array<uint16_t, kMaxCodeBits + 2> perLength{};
  for (const uint8_t length : lengths) ++perLength[length];
  perLength[0] = 0;
  std::array<uint16_t, kMaxCodeBits + 2> next{};
  uint32_t code = 0;
  for (size_t bits = 1; bits <= kMaxCodeBits; ++bits) {
    code = (code + perLength[bits - 1]) << 1;
    next[bits] = static_cast<uint16_t>(code);
  }
  std::array<uint16_t, N> codes{};
  for (size_t s = 0; s < N; ++s) {
    const int length = lengths[s];
    if (length == 0) continue;
    const uint32_t value = next[static_cast<size_t>(length)]++;
    codes[s] = Reversed(value, length);
  }
  return codes;
}

// One item of a dynamic block's code-length sequence: a length 0..15, or a repeat code 16..18
// with its extra bits.
struct CodeLengthItem {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extraValue;
};

// Run-length codes the literal/length and distance code lengths (RFC 1951, 3.2.7).
std::vector<CodeLengthItem> RunLengthCoded(const std::vector<uint8_t>& lengths);

}  // namespace deflater
