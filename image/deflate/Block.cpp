#include "image/deflate/Block.h"

#include <cstring>

#include "base/Checks.h"
#include "image/deflate/Huffman.h"

namespace deflater {

namespace {

// A block's header: BFINAL and BTYPE.
constexpr int kBlockHeaderBits = 3;
// A dynamic block's HLIT, HDIST and HCLEN, then 3 bits for each code-length code length.
constexpr int kDynamicCountBits = 5 + 5 + 4;
constexpr int kCodeLengthLengthBits = 3;
// A stored block after a byte boundary: its header padded to a byte, then LEN and NLEN.
constexpr uint64_t kStoredOverheadBytes = 1 + 4;
// The first stored block may start anywhere in a byte.
constexpr uint64_t kFirstAlignmentBits = 7;

// A dynamic block's codes: the literal/length and distance codes, and the code-length code that
// sends their lengths.
struct DynamicCodes {
  std::array<uint8_t, kLitLenSymbols> litLenLengths;
  std::array<uint8_t, kDistanceSymbols> distanceLengths;
  size_t litLenUsed;
  size_t distanceUsed;
  std::vector<CodeLengthItem> items;  // the two codes' lengths, run-length coded
  std::array<uint8_t, kCodeLengthSymbols> codeLengthLengths;
  size_t codeLengthUsed;  // in kCodeLengthOrder
};

DynamicCodes MakeDynamicCodes(const Block& block) {
  DynamicCodes codes;
  codes.litLenLengths = CodeLengths(block.litLenCounts, kMaxCodeBits);
  codes.distanceLengths = CodeLengths(block.distanceCounts, kMaxCodeBits);
  codes.litLenUsed = kLitLenSymbols;
  while (codes.litLenLengths[codes.litLenUsed - 1] == 0) --codes.litLenUsed;
  codes.distanceUsed = kDistanceSymbols;
  while (codes.distanceLengths[codes.distanceUsed - 1] == 0) --codes.distanceUsed;

  std::vector<uint8_t> allLengths(
      codes.litLenLengths.begin(),
      codes.litLenLengths.begin() + static_cast<ptrdiff_t>(codes.litLenUsed));
  allLengths.insert(allLengths.end(), codes.distanceLengths.begin(),
                    codes.distanceLengths.begin() + static_cast<ptrdiff_t>(codes.distanceUsed));
  codes.items = RunLengthCoded(allLengths);
  std::array<uint32_t, kCodeLengthSymbols> codeLengthCounts{};
  for (const CodeLengthItem& item : codes.items) ++codeLengthCounts[item.symbol];
  codes.codeLengthLengths = CodeLengths(codeLengthCounts, kMaxCodeLengthBits);
  codes.codeLengthUsed = kCodeLengthSymbols;
  while (codes.codeLengthUsed > 4 &&
         codes.codeLengthLengths[kCodeLengthOrder[codes.codeLengthUsed - 1]] == 0) {
    --codes.codeLengthUsed;
  }
  return codes;
}

uint64_t DynamicBlockBits(const Block& block, const DynamicCodes& codes) {
  uint64_t bits =
      kBlockHeaderBits + kDynamicCountBits + uint64_t{kCodeLengthLengthBits} * codes.codeLengthUsed;
  for (const CodeLengthItem& item : codes.items) {
    bits += codes.codeLengthLengths[item.symbol] + item.extraBits;
  }
  for (size_t s = 0; s < kLitLenSymbols; ++s) {
    bits += uint64_t{block.litLenCounts[s]} * (codes.litLenLengths[s] + LengthExtraBits(s));
  }
  for (size_t s = 0; s < kDistanceSymbols; ++s) {
    bits += uint64_t{block.distanceCounts[s]} * (codes.distanceLengths[s] + DistanceExtraBits(s));
  }
  return bits;
}

size_t StoredBlockCount(size_t rawSize) {
  return std::max<size_t>(1, (rawSize + kStoredBlockMax - 1) / kStoredBlockMax);
}

// At most this many bits, whatever the bit position the blocks start at.
uint64_t StoredBlocksBits(size_t rawSize) {
  return 8 * (uint64_t{rawSize} + kStoredOverheadBytes * StoredBlockCount(rawSize)) +
         kFirstAlignmentBits;
}

void WriteStoredBlocks(ScanlineReader& reader, size_t begin, size_t rawSize, bool final,
                       BitWriter& out) {
  const size_t blocks = StoredBlockCount(rawSize);
  size_t left = rawSize;
  for (size_t b = 0; b < blocks; ++b) {
    const size_t size = std::min(left, kStoredBlockMax);
    out.Put(final && b + 1 == blocks ? 1 : 0, 1);
    out.Put(0, 2);
    out.AlignToByte();
    out.Put(static_cast<uint32_t>(size), 16);
    out.Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
    reader.CopyBytes(begin, size, out.TakeBytes(size));
    begin += size;
    left -= size;
  }
}

// A code with its extra bits, first bit lowest.
struct CodeBits {
  uint32_t bits;
  int count;
};

void WriteDynamicBlock(const Block& block, const DynamicCodes& codes, bool final, BitWriter& out) {
  out.Put(final ? 1 : 0, 1);
  out.Put(2, 2);
  out.Put(static_cast<uint32_t>(codes.litLenUsed - 257), 5);
  out.Put(static_cast<uint32_t>(codes.distanceUsed - 1), 5);
  out.Put(static_cast<uint32_t>(codes.codeLengthUsed - 4), 4);
  for (size_t i = 0; i < codes.codeLengthUsed; ++i) {
    out.Put(codes.codeLengthLengths[kCodeLengthOrder[i]], kCodeLengthLengthBits);
  }
  const auto codeLengthCodes = CanonicalCodes(codes.codeLengthLengths);
  for (const CodeLengthItem& item : codes.items) {
    out.Put(codeLengthCodes[item.symbol], codes.codeLengthLengths[item.symbol]);
    if (item.extraBits != 0) out.Put(item.extraValue, item.extraBits);
  }

  const auto& litLenLengths = codes.litLenLengths;
  const auto& distanceLengths = codes.distanceLengths;
  const auto litLenCodes = CanonicalCodes(litLenLengths);
  const auto distanceCodes = CanonicalCodes(distanceLengths);
  // A back-reference as two puts of at most 32 bits: its length code with the extra bits, then
  // its distance code with the extra bits.
  const auto lengthBits = [&](int length) {
    const LengthCode& code = kLengthCodes[static_cast<size_t>(length)];
    const uint8_t codeBits = litLenLengths[code.symbol];
    return CodeBits{litLenCodes[code.symbol] | uint32_t{code.extraValue} << codeBits,
                    codeBits + code.extraBits};
  };
  const auto distanceBits = [&](uint32_t distanceValue) {
    const DistanceCode distance = CodeOfDistance(distanceValue);
    const auto symbol = static_cast<size_t>(distance.symbol);
    const uint8_t codeBits = distanceLengths[symbol];
    return CodeBits{distanceCodes[symbol] | distance.extraValue << codeBits,
                    codeBits + distance.extraBits};
  };
  BitWriter::Local bits = out.Take();
  const auto put = [&bits](CodeBits code) { bits.Put(code.bits, code.count); };
  const CodeBits longest = lengthBits(kMaxMatch);
  size_t repeat = 0;
  for (const Symbol& symbol : block.symbols) {
    if (symbol.distance == 0) {
      bits.Put(litLenCodes[symbol.value], litLenLengths[symbol.value]);
      continue;
    }
    if (symbol.distance != kRepeatMark) {
      put(lengthBits(symbol.value));
      put(distanceBits(symbol.distance));
      continue;
    }
    // A run one line up, split as it was counted: mostly the longest back-reference, the same
    // bits each time.
    const RepeatRun& run = block.repeats[repeat++];
    const CodeBits distance = distanceBits(run.distance);
    const RepeatPieces pieces = PiecesOf(run.size);
    if (longest.count + distance.count <= 32) {
      const CodeBits both{longest.bits | distance.bits << longest.count,
                          longest.count + distance.count};
      for (size_t piece = 0; piece < pieces.longest; ++piece) put(both);
    } else {
      for (size_t piece = 0; piece < pieces.longest; ++piece) {
        put(longest);
        put(distance);
      }
    }
    for (const int length : pieces.tail) {
      if (length == 0) continue;
      put(lengthBits(length));
      put(distance);
    }
  }
  bits.Put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
  out.Give(bits);
}

}  // namespace

void WriteBlock(Block& block, ScanlineReader& reader, size_t rawEnd, bool final, BitWriter& out) {
  ++block.litLenCounts[kEndOfBlock];
  const DynamicCodes codes = MakeDynamicCodes(block);
  const uint64_t dynamicBits = DynamicBlockBits(block, codes);
  const size_t rawSize = rawEnd - block.rawBegin;
  const uint64_t storedBits = StoredBlocksBits(rawSize);
  [[maybe_unused]] const uint64_t start = out.Position();
  // Data that does not compress goes stored, its bytes asked of the source again.
  if (storedBits < dynamicBits) {
    out.Reserve(storedBits + 8);
    WriteStoredBlocks(reader, block.rawBegin, rawSize, final, out);
    LUMVARO_CHECK(out.Position() - start <= storedBits);
    return;
  }
  out.Reserve(dynamicBits);
  WriteDynamicBlock(block, codes, final, out);
  LUMVARO_CHECK(out.Position() - start == dynamicBits);
}

}  // namespace deflater
