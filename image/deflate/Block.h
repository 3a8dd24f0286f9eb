// A block's symbols as the matcher finds them, their counts, and the block written out as a
// dynamic-Huffman block or, where that is shorter, as stored blocks.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/Checks.h"
#include "image/deflate/BitWriter.h"
#include "image/deflate/CallMemory.h"
#include "image/deflate/Format.h"
#include "image/deflate/ScanlineReader.h"

namespace deflater {

// A block ends after this many symbols, so that its codes follow the data and the symbol buffer
// stays small (figures: TUNABLES.md).
constexpr size_t kBlockSymbols = size_t{1} << 15;

// A literal (distance 0), a back-reference of `value` bytes, or a distance of kRepeatMark: the
// next run of back-references one line up in the block's `repeats`. A run of repeated lines is kept
// as one entry, so that a block of them takes a few bytes, not four per back-reference.
struct Symbol {
  uint16_t value;
  uint16_t distance;
};
constexpr uint16_t kRepeatMark = 0xFFFF;  // no distance: they end at 32768
static_assert(kRepeatMark > kWindow);

struct RepeatRun {
  size_t size;
  uint32_t distance;
};

// The back-references that cover `size` (3 or more) bytes: 258 bytes each, the last two split so
// that none is shorter than 3. As pieces: `longest` of 258 bytes, then up to two shorter ones.
struct RepeatPieces {
  size_t longest = 0;
  int tail[2] = {0, 0};  // 0: none
};

inline RepeatPieces PiecesOf(size_t size) {
  RepeatPieces pieces;
  pieces.longest = size / kMaxMatch;
  const auto rest = static_cast<int>(size % kMaxMatch);
  if (rest >= kMinMatch) {
    pieces.tail[0] = rest;
  } else if (rest > 0) {
    // One longest piece less, and its bytes with the rest as two pieces of at least 3.
    --pieces.longest;
    pieces.tail[0] = kMaxMatch + rest - kMinMatch;
    pieces.tail[1] = kMinMatch;
  }
  return pieces;
}

struct Block {
  Block() = default;
  // The symbols and runs in the call's block (CallMemory.h), as long as they fit.
  explicit Block(CallMemory& memory)
      : symbols(CarvedAllocator<Symbol>(memory.Symbols())),
        repeats(CarvedAllocator<RepeatRun>(memory.Repeats())) {}

  std::vector<Symbol, CarvedAllocator<Symbol>> symbols;
  std::vector<RepeatRun, CarvedAllocator<RepeatRun>> repeats;
  size_t symbolCount = 0;  // literals and back-references, those of repeats included
  std::array<uint32_t, kLitLenSymbols> litLenCounts{};
  std::array<uint32_t, kDistanceSymbols> distanceCounts{};
  size_t rawBegin = 0;  // the place the block's bytes begin at

  void Literal(uint8_t byte) {
    symbols.push_back({byte, 0});
    ++litLenCounts[byte];
    ++symbolCount;
  }
  // Takes back the last `count` symbols, which are literals.
  void DropLiterals(size_t count) {
    for (; count > 0; --count) {
      LUMVARO_CHECK(!symbols.empty() && symbols.back().distance == 0 &&
                    symbols.back().distance != kRepeatMark);
      --litLenCounts[symbols.back().value];
      symbols.pop_back();
      --symbolCount;
    }
  }
  // Forced inline into the parsers' loops: without it, W3 8.7 %, W2 8.1 %, W1 1.9 % and W4 1.6 %
  // more instructions a call (scripts/bench-callgrind.sh).
  [[gnu::always_inline]] void Match(int length, uint32_t distance) {
    symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    ++litLenCounts[kLengthCodes[static_cast<size_t>(length)].symbol];
    ++distanceCounts[static_cast<size_t>(CodeOfDistance(distance).symbol)];
    ++symbolCount;
  }
  // `size` (3 or more) bytes that repeat those `distance` before them.
  void Repeat(size_t size, uint32_t distance) {
    const auto distanceSymbol = static_cast<size_t>(CodeOfDistance(distance).symbol);
    const RepeatPieces pieces = PiecesOf(size);
    litLenCounts[kLengthCodes[kMaxMatch].symbol] += static_cast<uint32_t>(pieces.longest);
    size_t count = pieces.longest;
    for (const int length : pieces.tail) {
      if (length == 0) continue;
      ++litLenCounts[kLengthCodes[static_cast<size_t>(length)].symbol];
      ++count;
    }
    distanceCounts[distanceSymbol] += static_cast<uint32_t>(count);
    symbolCount += count;
    symbols.push_back({0, kRepeatMark});
    repeats.push_back({size, distance});
  }
  void Reset(size_t begin) {
    symbols.clear();
    repeats.clear();
    symbolCount = 0;
    litLenCounts.fill(0);
    distanceCounts.fill(0);
    rawBegin = begin;
  }
};

// Writes the block (which ends at place rawEnd) as whichever is shorter: a dynamic-Huffman block
// of its symbols, or stored blocks of its bytes, asked of the reader again.
void WriteBlock(Block& block, ScanlineReader& reader, size_t rawEnd, bool final, BitWriter& out);

}  // namespace deflater
