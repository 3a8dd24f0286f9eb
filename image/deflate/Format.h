// The deflate format's fixed parts (RFC 1951): its limits, and the codes of lengths and
// distances with their extra bits.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace deflater {

constexpr int kMaxCodeBits = 15;
constexpr size_t kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kEndOfBlock = 256;
constexpr int kLitLenSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeLengthBits = 7;
constexpr size_t kStoredBlockMax = 65535;
// The order in which a dynamic block's header gives the code-length code's lengths.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Length 3..258 as its symbol, extra bits and the value they carry.
struct LengthCode {
  uint16_t symbol;
  uint8_t extraBits;
  uint8_t extraValue;
};

constexpr std::array<LengthCode, kMaxMatch + 1> MakeLengthCodes() {
  std::array<LengthCode, kMaxMatch + 1> codes{};
  for (int length = kMinMatch; length <= kMaxMatch; ++length) {
    const int x = length - kMinMatch;
    if (length == kMaxMatch) {
      codes[length] = {285, 0, 0};
    } else if (x < 8) {
      codes[length] = {static_cast<uint16_t>(257 + x), 0, 0};
    } else {
      const int log = std::bit_width(static_cast<unsigned>(x)) - 1;  // 3..7
      const int extra = log - 2;
      const int bucket = (x >> extra) & 3;
      codes[length] = {static_cast<uint16_t>(257 + 4 * (log - 1) + bucket),
                       static_cast<uint8_t>(extra),
                       static_cast<uint8_t>(x - ((4 + bucket) << extra))};
    }
  }
  return codes;
}
inline constexpr std::array<LengthCode, kMaxMatch + 1> kLengthCodes = MakeLengthCodes();

// Distance 1..32768 as its symbol, extra bits and the value they carry.
struct DistanceCode {
  int symbol;
  int extraBits;
  uint32_t extraValue;
};

// The code of distance x + 1 worked out bit by bit (RFC 1951, 3.2.5), for the tables below.
constexpr DistanceCode WorkOutDistanceCode(uint32_t x) {
  if (x < 4) return {static_cast<int>(x), 0, 0};
  const int log = std::bit_width(x) - 1;  // 2..14
  const int extra = log - 1;
  const uint32_t odd = (x >> extra) & 1;
  return {2 * log + static_cast<int>(odd), extra, x - ((2 + odd) << extra)};
}

// As zlib's table: the symbol of distance x + 1, at x below 256 and at 256 + (x >> 7) above
// (from 257 on, a symbol's distances are whole multiples of 128 apart), and each symbol's first x.
// Against WorkOutDistanceCode for every back-reference, W4 0.9 % and W1 0.3 % fewer instructions
// a call: under the 1 % a device pays here, kept for W4's bound (see TUNABLES.md).
constexpr std::array<uint8_t, 512> MakeDistanceSymbols() {
  std::array<uint8_t, 512> symbols{};
  for (uint32_t x = 0; x < 256; ++x)
    symbols[x] = static_cast<uint8_t>(WorkOutDistanceCode(x).symbol);
  for (uint32_t high = 2; high < 256; ++high) {
    symbols[256 + high] = static_cast<uint8_t>(WorkOutDistanceCode(high << 7).symbol);
  }
  return symbols;
}
inline constexpr std::array<uint8_t, 512> kDistanceSymbolOf = MakeDistanceSymbols();
constexpr std::array<uint32_t, kDistanceSymbols> MakeDistanceBases() {
  std::array<uint32_t, kDistanceSymbols> bases{};
  for (uint32_t x = kWindow; x-- > 0;)
    bases[static_cast<size_t>(WorkOutDistanceCode(x).symbol)] = x;
  return bases;
}
inline constexpr std::array<uint32_t, kDistanceSymbols> kDistanceBase = MakeDistanceBases();

// Extra bits of each length symbol (257..285) and distance symbol.
inline int LengthExtraBits(size_t symbol) {
  return symbol >= 265 && symbol < 285 ? static_cast<int>((symbol - 261) / 4) : 0;
}
inline int DistanceExtraBits(size_t symbol) {
  return symbol < 4 ? 0 : static_cast<int>(symbol / 2 - 1);
}

inline DistanceCode CodeOfDistance(uint32_t distance) {
  const uint32_t x = distance - 1;
  const int symbol = kDistanceSymbolOf[x < 256 ? x : 256 + (x >> 7)];
  return {symbol, DistanceExtraBits(static_cast<size_t>(symbol)),
          x - kDistanceBase[static_cast<size_t>(symbol)]};
}

}  // namespace deflater
