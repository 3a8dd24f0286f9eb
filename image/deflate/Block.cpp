#include "image/deflate/Block.h"

#include <cstring>

#include "image/deflate/Huffman.h"
#include "qr/Checks.h"

namespace deflate {

// Copies the scanline bytes [begin, begin + size) of the source to out, a line at a time through
// `line` (stride bytes).
void CopyBytes(const ScanlineSource& source, size_t begin, size_t size, uint8_t* line,
               uint8_t* out) {
  while (size > 0) {
    const size_t offset = begin % source.stride;
    const size_t take = std::min(size, source.stride - offset);
    source.copyLine(source.context, begin / source.stride, line);
    std::memcpy(out, line + offset, take);
    out += take;
    begin += take;
    size -= take;
  }
}

// Writes the block's symbols as a dynamic-Huffman block, or its bytes (asked of the source again)
// as stored blocks when that is shorter: data that does not compress.
void WriteBlock(Block& block, const ScanlineSource& source, uint8_t* line, size_t rawEnd,
                bool final, BitWriter& out) {
  ++block.litLenCounts[kEndOfBlock];
  const auto litLenLengths = CodeLengths(block.litLenCounts, kMaxCodeBits);
  const auto distanceLengths = CodeLengths(block.distanceCounts, kMaxCodeBits);
  size_t litLenUsed = kLitLenSymbols;
  while (litLenLengths[litLenUsed - 1] == 0) --litLenUsed;
  size_t distanceUsed = kDistanceSymbols;
  while (distanceLengths[distanceUsed - 1] == 0) --distanceUsed;

  std::vector<uint8_t> allLengths(litLenLengths.begin(),
                                  litLenLengths.begin() + static_cast<ptrdiff_t>(litLenUsed));
  allLengths.insert(allLengths.end(), distanceLengths.begin(),
                    distanceLengths.begin() + static_cast<ptrdiff_t>(distanceUsed));
  const std::vector<CodeLengthItem> items = RunLengthCoded(allLengths);
  std::array<uint32_t, kCodeLengthSymbols> codeLengthCounts{};
  for (const CodeLengthItem& item : items) ++codeLengthCounts[item.symbol];
  const auto codeLengthLengths = CodeLengths(codeLengthCounts, kMaxCodeLengthBits);
  size_t codeLengthUsed = kCodeLengthSymbols;
  while (codeLengthUsed > 4 && codeLengthLengths[kCodeLengthOrder[codeLengthUsed - 1]] == 0) {
    --codeLengthUsed;
  }

  uint64_t dynamicBits = 3 + 5 + 5 + 4 + 3 * codeLengthUsed;
  for (const CodeLengthItem& item : items) {
    dynamicBits += codeLengthLengths[item.symbol] + item.extraBits;
  }
  for (size_t s = 0; s < kLitLenSymbols; ++s) {
    dynamicBits += uint64_t{block.litLenCounts[s]} * (litLenLengths[s] + LengthExtraBits(s));
  }
  for (size_t s = 0; s < kDistanceSymbols; ++s) {
    dynamicBits += uint64_t{block.distanceCounts[s]} * (distanceLengths[s] + DistanceExtraBits(s));
  }
  const size_t rawSize = rawEnd - block.rawBegin;
  const size_t storedBlocks =
      std::max<size_t>(1, (rawSize + kStoredBlockMax - 1) / kStoredBlockMax);
  const uint64_t storedBits = 8 * (uint64_t{rawSize} + 5 * storedBlocks) + 7;
  [[maybe_unused]] const uint64_t start = out.Position();

  if (storedBits < dynamicBits) {
    out.Reserve(storedBits + 8);
    size_t begin = block.rawBegin;
    size_t left = rawSize;
    for (size_t b = 0; b < storedBlocks; ++b) {
      const size_t size = std::min(left, kStoredBlockMax);
      out.Put(final && b + 1 == storedBlocks ? 1 : 0, 1);
      out.Put(0, 2);
      out.AlignToByte();
      out.Put(static_cast<uint32_t>(size), 16);
      out.Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
      CopyBytes(source, begin, size, line, out.TakeBytes(size));
      begin += size;
      left -= size;
    }
    LUMVARO_CHECK(out.Position() - start <= storedBits);
    return;
  }

  out.Reserve(dynamicBits);
  out.Put(final ? 1 : 0, 1);
  out.Put(2, 2);
  out.Put(static_cast<uint32_t>(litLenUsed - 257), 5);
  out.Put(static_cast<uint32_t>(distanceUsed - 1), 5);
  out.Put(static_cast<uint32_t>(codeLengthUsed - 4), 4);
  for (size_t i = 0; i < codeLengthUsed; ++i) out.Put(codeLengthLengths[kCodeLengthOrder[i]], 3);
  const auto codeLengthCodes = CanonicalCodes(codeLengthLengths);
  for (const CodeLengthItem& item : items) {
    out.Put(codeLengthCodes[item.symbol], codeLengthLengths[item.symbol]);
    if (item.extraBits != 0) out.Put(item.extraValue, item.extraBits);
  }

  const auto litLenCodes = CanonicalCodes(litLenLengths);
  const auto distanceCodes = CanonicalCodes(distanceLengths);
  size_t repeat = 0;
  for (const Symbol& symbol : block.symbols) {
    if (symbol.distance == 0 && symbol.value != kRepeatMark) {
      out.Put(litLenCodes[symbol.value], litLenLengths[symbol.value]);
      continue;
    }
    // A back-reference is a run of one piece; a run one line up is split as it was counted.
    size_t left = symbol.value;
    uint32_t distanceValue = symbol.distance;
    if (symbol.value == kRepeatMark) {
      left = block.repeats[repeat].size;
      distanceValue = block.repeats[repeat++].distance;
    }
    const DistanceCode distance = CodeOfDistance(distanceValue);
    const auto distanceSymbol = static_cast<size_t>(distance.symbol);
    ForEachRepeatLength(left, [&](int length) {
      const LengthCode& lengthCode = kLengthCodes[static_cast<size_t>(length)];
      out.Put(litLenCodes[lengthCode.symbol], litLenLengths[lengthCode.symbol]);
      if (lengthCode.extraBits != 0) out.Put(lengthCode.extraValue, lengthCode.extraBits);
      out.Put(distanceCodes[distanceSymbol], distanceLengths[distanceSymbol]);
      if (distance.extraBits != 0) out.Put(distance.extraValue, distance.extraBits);
    });
  }
  out.Put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
  LUMVARO_CHECK(out.Position() - start == dynamicBits);
}

}  // namespace deflate
