// The component's own deflater. A QR image is a few hundred distinct scanlines, each repeated
// for the pixel rows of its module: here a repeated scanline costs one back-reference per 258
// bytes and no search, the scanlines are asked for as they are needed (the image is never held),
// and only the first scanline of each module row is matched byte by byte. General-purpose
// compressors search every byte of every copy.
//
// The parts follow well-known designs: hash chains with lazy matching as in zlib's deflate;
// Huffman code lengths in named steps (sort, Moffat and Katajainen's in-place lengths, length
// limiting that keeps the code complete, canonical codes) as in libdeflate; a stored block
// wherever it is shorter. Test builds check the invariants an inflater relies on: every code
// complete and within its length limit, and every block exactly the size computed for it.
#include "image/Deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include "qr/Checks.h"

namespace {

// ---- RFC 1951 constants ----

constexpr size_t kWindow = 32768;
constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr int kEndOfBlock = 256;
constexpr int kLitLenSymbols = 286;
constexpr int kDistanceSymbols = 30;
constexpr int kCodeLengthSymbols = 19;
constexpr int kMaxCodeBits = 15;
constexpr int kMaxCodeLengthBits = 7;
constexpr size_t kStoredBlockMax = 65535;
// The order in which a dynamic block's header gives the code-length code's lengths.
constexpr std::array<uint8_t, kCodeLengthSymbols> kCodeLengthOrder = {
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A block ends after this many symbols, so that its codes follow the data and the symbol buffer
// stays small.
constexpr size_t kBlockSymbols = size_t{1} << 15;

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
constexpr std::array<LengthCode, kMaxMatch + 1> kLengthCodes = MakeLengthCodes();

// Distance 1..32768 as its symbol, extra bits and the value they carry.
struct DistanceCode {
  int symbol;
  int extraBits;
  uint32_t extraValue;
};

DistanceCode CodeOfDistance(uint32_t distance) {
  const uint32_t x = distance - 1;
  if (x < 4) return {static_cast<int>(x), 0, 0};
  const int log = std::bit_width(x) - 1;  // 2..14
  const int extra = log - 1;
  const uint32_t odd = (x >> extra) & 1;
  return {2 * log + static_cast<int>(odd), extra, x - ((2 + odd) << extra)};
}

// ---- Symbols of a block ----

// A literal (distance 0), a back-reference of `value` bytes, or kRepeatMark: the next run of
// back-references one line up in the block's `repeats`. A run of repeated lines is kept as one
// entry, so that a block of them takes a few bytes, not four per back-reference.
struct Symbol {
  uint16_t value;
  uint16_t distance;
};
constexpr uint16_t kRepeatMark = 0xFFFF;

struct RepeatRun {
  size_t size;
  uint32_t distance;
};

// The back-references that cover `size` (3 or more) bytes: 258 bytes each, the last two split so
// that none is shorter than 3.
template <class Use>
void ForEachRepeatLength(size_t size, Use&& use) {
  while (size >= kMinMatch) {
    size_t length = std::min<size_t>(size, kMaxMatch);
    if (size - length > 0 && size - length < kMinMatch) length = size - kMinMatch;
    use(static_cast<int>(length));
    size -= length;
  }
}

struct Block {
  std::vector<Symbol> symbols;
  std::vector<RepeatRun> repeats;
  size_t symbolCount = 0;  // literals and back-references, those of repeats included
  std::array<uint32_t, kLitLenSymbols> litLenCounts{};
  std::array<uint32_t, kDistanceSymbols> distanceCounts{};
  size_t rawBegin = 0;  // the scanline bytes the block covers begin here

  void Literal(uint8_t byte) {
    symbols.push_back({byte, 0});
    ++litLenCounts[byte];
    ++symbolCount;
  }
  void Match(int length, uint32_t distance) {
    symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    ++litLenCounts[kLengthCodes[static_cast<size_t>(length)].symbol];
    ++distanceCounts[static_cast<size_t>(CodeOfDistance(distance).symbol)];
    ++symbolCount;
  }
  // `size` (3 or more) bytes that repeat those `distance` before them.
  void Repeat(size_t size, uint32_t distance) {
    const auto distanceSymbol = static_cast<size_t>(CodeOfDistance(distance).symbol);
    ForEachRepeatLength(size, [&](int length) {
      ++litLenCounts[kLengthCodes[static_cast<size_t>(length)].symbol];
      ++distanceCounts[distanceSymbol];
      ++symbolCount;
    });
    symbols.push_back({kRepeatMark, 0});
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

// ---- Huffman codes ----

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

// Minimum-redundancy code lengths of n >= 2 weights in ascending order (Moffat and Katajainen's
// in-place computation): how many leaves lie at each depth of an optimal tree.
LengthCounts OptimalLengthCounts(uint32_t* a, int n) {
  // Phase 1: internal node weights, leaves consumed in order, parents recorded in place.
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    uint32_t& slot = a[next];
    if (leaf >= n || a[root] < a[leaf]) {
      slot = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      slot = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      slot += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      slot += a[leaf++];
    }
  }
  // Phase 2: internal node depths.
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // Phase 3: leaf depths, the deepest first.
  LengthCounts perLength{};
  int available = 1;
  int usedNodes = 0;
  uint32_t depth = 0;
  int rootAt = n - 2;
  while (available > 0) {
    while (rootAt >= 0 && a[rootAt] == depth) {
      ++usedNodes;
      --rootAt;
    }
    for (; available > usedNodes; --available) {
      ++perLength[std::min<size_t>(depth, perLength.size() - 1)];
    }
    available = 2 * usedNodes;
    ++depth;
    usedNodes = 0;
  }
  return perLength;
}

// Folds codes longer than maxBits into maxBits, then lengthens shorter codes until the sum of
// 2^-length is exactly 1 again: each step moves one code from maxBits to a shorter length's
// child, which lowers the sum by 2^-maxBits.
void LimitLengthCounts(LengthCounts& perLength, int maxBits) {
  const auto max = static_cast<size_t>(maxBits);
  for (size_t length = max + 1; length < perLength.size(); ++length) {
    perLength[max] += perLength[length];
    perLength[length] = 0;
  }
  uint64_t kraft = 0;
  for (size_t length = 1; length <= max; ++length) {
    kraft += uint64_t{perLength[length]} << (max - length);
  }
  while (kraft > (uint64_t{1} << max)) {
    --perLength[max];
    for (size_t length = max - 1; length >= 1; --length) {
      if (perLength[length] != 0) {
        --perLength[length];
        perLength[length + 1] += 2;
        break;
      }
    }
    --kraft;
  }
  LUMVARO_CHECK(kraft == (uint64_t{1} << max));
}

// Code lengths for the counts, none above maxBits, the code complete (any inflater takes it).
template <size_t N>
std::array<uint8_t, N> CodeLengths(std::array<uint32_t, N> counts, int maxBits) {
  std::array<uint16_t, N> order{};
  const size_t used = SymbolsByCount(counts, order);
  std::array<uint32_t, N> weights{};
  for (size_t i = 0; i < used; ++i) weights[i] = counts[order[i]];
  LengthCounts perLength = OptimalLengthCounts(weights.data(), static_cast<int>(used));
  LimitLengthCounts(perLength, maxBits);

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

uint16_t Reversed(uint32_t value, int bits) {
  uint32_t reversed = 0;
  for (int b = 0; b < bits; ++b) reversed |= ((value >> b) & 1) << (bits - 1 - b);
  return static_cast<uint16_t>(reversed);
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

// Extra bits of each length symbol (257..285) and distance symbol.
int LengthExtraBits(size_t symbol) {
  return symbol >= 265 && symbol < 285 ? static_cast<int>((symbol - 261) / 4) : 0;
}
int DistanceExtraBits(size_t symbol) { return symbol < 4 ? 0 : static_cast<int>(symbol / 2 - 1); }

// ---- Output ----

// Sends bits to the end of a byte vector, the first bit in the lowest bit of a byte.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(out), at_(out.size()) {}

  // Makes room for `bits` more bits.
  void Reserve(uint64_t bits) {
    const size_t needed = at_ + static_cast<size_t>(bits / 8) + 16;
    if (out_.size() < needed) out_.resize(std::max(needed, out_.size() + out_.size() / 2));
  }

  // Bits written so far, pending ones included.
  uint64_t Position() const { return 8 * uint64_t{at_} + static_cast<uint64_t>(count_); }

  void Put(uint32_t value, int bits) {
    buffer_ |= uint64_t{value} << count_;
    count_ += bits;
    if (count_ >= 32) {
      LUMVARO_CHECK(at_ + 4 <= out_.size());
      for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<uint8_t>(buffer_ >> (8 * i));
      buffer_ >>= 32;
      count_ -= 32;
    }
  }

  // Pads to a byte boundary with zero bits and writes out every whole byte.
  void AlignToByte() {
    for (; count_ > 0; count_ -= std::min(count_, 8)) {
      LUMVARO_CHECK(at_ < out_.size());
      out_[at_++] = static_cast<uint8_t>(buffer_);
      buffer_ >>= 8;
    }
    count_ = 0;
  }

  // After AlignToByte only: `size` bytes that the caller writes at the returned place.
  uint8_t* TakeBytes(size_t size) {
    LUMVARO_CHECK(count_ == 0 && at_ + size <= out_.size());
    uint8_t* place = out_.data() + at_;
    at_ += size;
    return place;
  }

  // Aligns and trims the vector to the bytes written.
  void Finish() {
    AlignToByte();
    out_.resize(at_);
  }

 private:
  std::vector<uint8_t>& out_;
  size_t at_;
  uint64_t buffer_ = 0;
  int count_ = 0;
};

// One item of a dynamic block's code-length sequence: a length 0..15, or a repeat code 16..18
// with its extra bits.
struct CodeLengthItem {
  uint8_t symbol;
  uint8_t extraBits;
  uint8_t extraValue;
};

// Run-length codes the literal/length and distance code lengths (RFC 1951, 3.2.7).
std::vector<CodeLengthItem> RunLengthCoded(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthItem> items;
  items.reserve(lengths.size());
  for (size_t i = 0; i < lengths.size();) {
    const uint8_t value = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min<size_t>(run, 138)) {
        items.push_back({18, 7, static_cast<uint8_t>(std::min<size_t>(run, 138) - 11)});
      }
      if (run >= 3) {
        items.push_back({17, 3, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      items.push_back({value, 0, 0});
      for (--run; run >= 3; run -= std::min<size_t>(run, 6)) {
        items.push_back({16, 2, static_cast<uint8_t>(std::min<size_t>(run, 6) - 3)});
      }
    }
    for (; run > 0; --run) items.push_back({value, 0, 0});
  }
  return items;
}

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

// ---- The window ----

// The scanline bytes the deflater still needs, asked of the source a line at a time, in a ring:
// the byte at place p lives at ring[p & mask], and the ring's first bytes are repeated after its
// end, so that a line, or a match with the bytes its hash reads, can be read from any place
// without a wrap. When nothing held is needed any more (far into a long run of repeated lines),
// the window starts again at the needed line, and the lines in between are never asked for.
class Window {
 public:
  Window(const ScanlineSource& source, size_t total)
      : source_(source),
        total_(total),
        readAhead_(std::max<size_t>(kMaxMatch + 8, source.stride)) {}

  size_t End() const { return end_; }
  const uint8_t* Ring() const { return ring_.get(); }
  size_t Mask() const { return size_ - 1; }
  const uint8_t* At(size_t at) const { return ring_.get() + (at & (size_ - 1)); }

  // Makes [keepFrom, end) available, end cut to the last line.
  void Hold(size_t keepFrom, size_t end) {
    end = std::min(end, total_);
    if (keepFrom >= end_) {
      end_ = keepFrom - keepFrom % source_.stride;
      valid_ = end_;
    }
    if (end_ >= end) return;
    LUMVARO_CHECK(keepFrom >= valid_);
    const size_t lines = (end - end_ + source_.stride - 1) / source_.stride;
    const size_t newEnd = end_ + lines * source_.stride;
    if (newEnd - keepFrom > size_) Grow(keepFrom, newEnd - keepFrom);
    for (; end_ < newEnd; end_ += source_.stride) AppendLine();
    valid_ = std::max(valid_, end_ > size_ ? end_ - size_ : 0);
  }

 private:
  // A ring of at least `span` bytes that keeps [keepFrom, end_).
  void Grow(size_t keepFrom, size_t span) {
    const size_t smallest = std::min(2 * kWindow, std::bit_ceil(total_));
    const size_t size = std::bit_ceil(std::max({span, 2 * size_, smallest}));
    auto ring = std::make_unique_for_overwrite<uint8_t[]>(size + readAhead_);
    std::swap(ring, ring_);
    const size_t oldMask = size_ - 1;
    size_ = size;
    for (size_t at = std::max(keepFrom, valid_); at < end_;) {
      const size_t take = std::min(end_ - at, oldMask + 1 - (at & oldMask));
      Put(at, ring.get() + (at & oldMask), take);
      at += take;
    }
    valid_ = std::max(keepFrom, valid_);
  }

  void AppendLine() {
    const size_t offset = end_ & (size_ - 1);
    const size_t line = end_ / source_.stride;
    if (offset >= readAhead_ && offset + source_.stride <= size_) {
      source_.copyLine(source_.context, line, ring_.get() + offset);
      return;
    }
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<uint8_t[]>(source_.stride);
    source_.copyLine(source_.context, line, scratch_.get());
    Put(end_, scratch_.get(), source_.stride);
  }

  // Writes the bytes of places [at, at + count) and their repetition past the ring's end.
  void Put(size_t at, const uint8_t* bytes, size_t count) {
    while (count > 0) {
      const size_t offset = at & (size_ - 1);
      const size_t take = std::min(count, size_ - offset);
      std::memcpy(ring_.get() + offset, bytes, take);
      if (offset < readAhead_) {
        std::memcpy(ring_.get() + size_ + offset, bytes, std::min(take, readAhead_ - offset));
      }
      at += take;
      bytes += take;
      count -= take;
    }
  }

  const ScanlineSource& source_;
  size_t total_;
  size_t readAhead_;  // bytes readable past any place
  std::unique_ptr<uint8_t[]> ring_;
  std::unique_ptr<uint8_t[]> scratch_;
  size_t size_ = 0;   // a power of two
  size_t end_ = 0;    // the end of the lines asked for, a line boundary
  size_t valid_ = 0;  // the first place whose byte is still in the ring
};

// ---- Matching ----

struct Found {
  int length = 0;
  uint32_t distance = 0;
};

// The shortest match worth a back-reference. A back-reference is taken to cost 20 bits (its
// length and distance codes with their extra bits; the figure that gave the smallest PNGs of
// real symbols), a literal about log2 of the number of byte values in use. A QR raster at 8
// pixels a module has only two byte values (0x00, 0xFF), at 4 pixels four, and a short match
// there costs more than its literals. Counted on a stretch from the middle of the image, where
// the symbol's data lies.
int MinMatchLength(const ScanlineSource& source, uint8_t* line) {
  constexpr size_t kSample = 1024;
  constexpr int kBackReferenceBits = 20;
  const size_t size = source.stride * source.lines;
  const size_t begin = size > 2 * kSample ? size / 2 : 0;
  std::array<uint8_t, kSample> sample;
  const size_t sampleSize = std::min(kSample, size - begin);
  CopyBytes(source, begin, sampleSize, line, sample.data());
  std::array<bool, 256> used{};
  for (size_t i = 0; i < sampleSize; ++i) used[sample[i]] = true;
  const auto values = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
  const int literalBits = std::max(1, static_cast<int>(std::bit_width(values - 1)));
  return std::clamp((kBackReferenceBits + literalBits - 1) / literalBits, kMinMatch, 16);
}

// Hash chains over the places seen so far, the most recent first. Heads are places plus one, so
// that 0 means none; links are distances back, 16 bits each, for the last window of places (fewer
// for a shorter input). A place whose link a later place has taken lies more than a window back,
// and the search stops before it. Every match is checked against the bytes.
class Matcher {
 public:
  // `hashed`: about how many places will be hashed, which sizes the table of chain heads.
  Matcher(size_t size, size_t hashed, DeflateEffort effort, int minLength)
      : size_(size),
        effort_(effort),
        hashBits_(std::clamp(static_cast<int>(std::bit_width(hashed / 16)), 10, 15)),
        head_(size_t{1} << hashBits_),
        previousMask_(std::min(kWindow, std::bit_ceil(size)) - 1),
        previous_(std::make_unique_for_overwrite<uint16_t[]>(previousMask_ + 1)),
        minLength_(minLength),
        keyMask_(~uint64_t{0} >> (8 * (8 - std::min(minLength_, 8)))) {}

  // Where the window's bytes are now; the matcher reads them directly, a load less per place.
  void See(const Window& window) {
    ring_ = window.Ring();
    mask_ = window.Mask();
  }

  // The window holds the bytes from `at` to 8 past it (or the end).
  void Insert(size_t at) {
    if (at + kMinMatch > size_) return;
    uint32_t& head = head_[Hash(at)];
    // A link is kept as the distance back to the place before (with no place before, back to
    // "place 0", which ends the chain), 0 when too far to matter.
    const size_t back = at + 1 - head;
    previous_[at & previousMask_] = back <= 0xFFFF ? static_cast<uint16_t>(back) : 0;
    head = static_cast<uint32_t>(at + 1);
  }

  // The longest earlier copy of the bytes at `at`, ending no later than `end`. The window holds
  // the last kWindow bytes before `at` and everything up to `end`.
  Found Find(size_t at, size_t end) const {
    const size_t limit = std::min<size_t>(kMaxMatch, end - at);
    if (limit < static_cast<size_t>(minLength_) || at + kMinMatch > size_) return {};
    Found best{minLength_ - 1, 0};
    const uint8_t* here = At(at);
    uint32_t stored = head_[Hash(at)];
    for (int depth = effort_.searchDepth; stored != 0 && depth > 0; --depth) {
      const size_t candidate = stored - 1;
      const size_t distance = at - candidate;
      if (distance > kWindow) break;
      const uint8_t* there = At(candidate);
      if (there[best.length] == here[best.length] && there[0] == here[0]) {
        const int length = CommonLength(there, here, limit);
        if (length > best.length) {
          best = {length, static_cast<uint32_t>(distance)};
          if (length >= effort_.niceLength || static_cast<size_t>(length) == limit) break;
        }
      }
      stored -= previous_[candidate & previousMask_];
      if (stored == candidate + 1) break;
    }
    return best.distance != 0 ? best : Found{};
  }

 private:
  // Hashes the first minLength bytes (eight at most): places that share fewer cannot match.
  uint32_t Hash(size_t at) const {
    uint64_t key = 0;
    const uint8_t* bytes = At(at);
    if (at + 8 <= size_) {
      std::memcpy(&key, bytes, 8);
    } else {
      for (size_t i = 0; at + i < size_; ++i) key |= uint64_t{bytes[i]} << (8 * i);
    }
    return static_cast<uint32_t>(((key & keyMask_) * 0x9E3779B97F4A7C15u) >> (64 - hashBits_));
  }

  static int CommonLength(const uint8_t* a, const uint8_t* b, size_t limit) {
    size_t length = 0;
    for (; length + 8 <= limit; length += 8) {
      uint64_t x = 0;
      uint64_t y = 0;
      std::memcpy(&x, a + length, 8);
      std::memcpy(&y, b + length, 8);
      if (x != y) {
        if constexpr (std::endian::native == std::endian::little) {
          return static_cast<int>(length + static_cast<size_t>(std::countr_zero(x ^ y)) / 8);
        } else {
          return static_cast<int>(length + static_cast<size_t>(std::countl_zero(x ^ y)) / 8);
        }
      }
    }
    while (length < limit && a[length] == b[length]) ++length;
    return static_cast<int>(length);
  }

  const uint8_t* At(size_t at) const { return ring_ + (at & mask_); }

  const uint8_t* ring_ = nullptr;
  size_t mask_ = 0;
  size_t size_;
  DeflateEffort effort_;
  int hashBits_;
  std::vector<uint32_t> head_;
  size_t previousMask_;
  std::unique_ptr<uint16_t[]> previous_;
  int minLength_;
  uint64_t keyMask_;
};

// How many places to size the table of chain heads for: those the deflater hashes, a line that
// starts a run of known copies and the last copy (the rest of a run is never searched), so that a
// large, mostly repeated image needs a small table; but every place of an image small enough
// that its table stays small anyway, where fewer collisions mean shorter searches.
size_t PlacesToHash(const ScanlineSource& source) {
  constexpr size_t kSmallImage = size_t{1} << 17;
  const size_t total = source.stride * source.lines;
  if (total <= kSmallImage) return total;
  size_t runs = 0;
  for (size_t line = 0; line < source.lines; ++runs) {
    line = std::max(line + 1, source.copiesEnd(source.context, line));
  }
  return std::max(kSmallImage, std::min(source.lines, 2 * runs) * source.stride);
}

// ---- Adler-32 ----

constexpr uint32_t kAdlerModulus = 65521;

// The Adler-32 of x followed by y, from those of x and y: every running sum over y grows by
// A(x) - 1, so B grows by len(y) (A(x) - 1).
uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t secondSize) {
  const uint64_t a1 = first & 0xFFFF;
  const uint64_t b1 = first >> 16;
  const uint64_t a2 = second & 0xFFFF;
  const uint64_t b2 = second >> 16;
  const uint64_t a = (a1 + a2 + kAdlerModulus - 1) % kAdlerModulus;
  const uint64_t b =
      (b1 + b2 + (secondSize % kAdlerModulus) * (a1 + kAdlerModulus - 1)) % kAdlerModulus;
  return static_cast<uint32_t>(b << 16 | a);
}

// The Adler-32 of `copies` copies of a string of `size` bytes whose own Adler-32 is `once`. With
// S the string's byte sum and T its sum of prefix sums (A = 1 + S, B = size + T), n copies have
// A = 1 + nS and B = n size + nT + size S n(n - 1) / 2.
uint32_t Adler32OfCopies(uint32_t once, size_t size, size_t copies) {
  constexpr uint64_t p = kAdlerModulus;
  const uint64_t length = size % p;
  const uint64_t s = ((once & 0xFFFF) + p - 1) % p;
  const uint64_t t = ((once >> 16) + p - length) % p;
  const uint64_t n = copies % p;
  const uint64_t pairs = copies % 2 == 0 ? (copies / 2 % p) * ((copies - 1) % p) % p
                                         : (copies % p) * ((copies - 1) / 2 % p) % p;
  const uint64_t a = (1 + n * s) % p;
  const uint64_t b = (n * length % p + n * t % p + length * s % p * pairs) % p;
  return static_cast<uint32_t>(b << 16 | a);
}

// ---- The deflater ----

// The scanlines as one sequence of blocks, taken a run of equal lines at a time.
class ScanlineDeflater {
 public:
  ScanlineDeflater(const ScanlineSource& source, DeflateEffort effort, BitWriter& out)
      : source_(source),
        stride_(source.stride),
        lines_(source.lines),
        total_(source.stride * source.lines),
        effort_(effort),
        line_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
        next_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
        window_(source, total_),
        matcher_(total_, PlacesToHash(source), effort, MinMatchLength(source, line_.get())),
        out_(out) {
    block_.symbols.reserve(std::min(kBlockSymbols, 4 * stride_));
  }

  // Returns the Adler-32 of the scanlines.
  uint32_t Run() {
    for (size_t first = 0; first < lines_;) {
      Hold(Kept(at_), (first + 1) * stride_);
      const size_t end = RunEnd(first);
      AddToAdler(first, end - first);
      if (end - first >= 2) EncodeCopies(first, end);
      first = end;
    }
    Hold(Kept(at_), total_);
    EncodeRange(at_, total_);
    WriteBlock(block_, source_, line_.get(), total_, true, out_);
    return adler_;
  }

 private:
  // The lowest place still needed once everything before `at` has its symbols: matches reach a
  // window back, and a run of copies may begin a line back.
  size_t Kept(size_t at) const { return at > kWindow + stride_ ? at - kWindow - stride_ : 0; }

  void Hold(size_t keepFrom, size_t end) {
    window_.Hold(keepFrom, end);
    matcher_.See(window_);
  }

  // The end of the lines equal to `first` (which the window holds); leaves the line there, if
  // any, in next_.
  size_t RunEnd(size_t first) {
    const uint8_t* line = window_.At(first * stride_);
    size_t end = std::max(first + 1, source_.copiesEnd(source_.context, first));
    while (end < lines_) {
      source_.copyLine(source_.context, end, next_.get());
      if (std::memcmp(next_.get(), line, stride_) != 0) break;
      end = std::max(end + 1, source_.copiesEnd(source_.context, end));
    }
    return std::min(end, lines_);
  }

  void AddToAdler(size_t first, size_t copies) {
    const uint32_t once = libdeflate_adler32(1, window_.At(first * stride_), stride_);
    adler_ = CombineAdler32(adler_, Adler32OfCopies(once, stride_, copies), copies * stride_);
  }

  // Lines first + 1 .. end - 1 repeat line `first`: one run of back-references a line up over
  // them, the end of the line before them and the start of the line after them, as far as those
  // equal the bytes a line up; everything before it is matched first.
  void EncodeCopies(size_t first, size_t end) {
    size_t begin = (first + 1) * stride_;
    Hold(Kept(at_), begin + 8);  // hashing looks 8 bytes ahead
    while (begin > at_ && begin > stride_ &&
           *window_.At(begin - 1) == *window_.At(begin - 1 - stride_)) {
      --begin;
    }
    EncodeRange(at_, begin);

    size_t stop = end * stride_;
    if (end < lines_) {
      const uint8_t* copy = window_.At(first * stride_);
      size_t same = 0;
      while (same < stride_ && next_[same] == copy[same]) ++same;
      stop += same;
    }
    Repeat(begin, stop - begin);
    // Later lines find their matches in the nearest copy of this line.
    Hold(Kept(stop), stop + 8);
    for (size_t skipped = (end - 1) * stride_; skipped < stop; ++skipped) {
      matcher_.Insert(skipped);
    }
    at_ = stop;
    FlushIfFull(at_);
  }

  void FlushIfFull(size_t at) {
    if (block_.symbolCount >= kBlockSymbols && at < total_) {
      WriteBlock(block_, source_, line_.get(), at, false, out_);
      block_.Reset(at);
    }
  }

  // `size` bytes from `begin` that repeat the bytes a line before them.
  void Repeat(size_t begin, size_t size) {
    if (size >= kMinMatch) {
      block_.Repeat(size, static_cast<uint32_t>(stride_));
      return;
    }
    // Only a run shorter than one match: the window holds it.
    for (; size > 0; --size) block_.Literal(*window_.At(begin++));
  }

  // Bytes matched against everything before them, no match reaching past `end`; lazy: a match
  // is taken only when the next place has no longer one.
  void EncodeRange(size_t begin, size_t end) {
    size_t at = begin;
    Found pending;
    bool literalPending = false;  // the byte before `at`, or the match found there
    while (at < end) {
      const Found here = matcher_.Find(at, end);
      matcher_.Insert(at);
      if (literalPending) {
        if (pending.length >= kMinMatch && pending.length >= here.length) {
          block_.Match(pending.length, pending.distance);
          const size_t stop = at - 1 + static_cast<size_t>(pending.length);
          for (size_t skipped = at + 1; skipped < stop; ++skipped) matcher_.Insert(skipped);
          at = stop;
          literalPending = false;
          continue;
        }
        block_.Literal(*window_.At(at - 1));
      }
      if (here.length >= effort_.niceLength) {
        block_.Match(here.length, here.distance);
        const size_t stop = at + static_cast<size_t>(here.length);
        for (size_t skipped = at + 1; skipped < stop; ++skipped) matcher_.Insert(skipped);
        at = stop;
        literalPending = false;
        continue;
      }
      pending = here;
      literalPending = true;
      ++at;
      // A long range without repeated lines still ends blocks; the byte before `at` is pending.
      if ((at & 0xFFF) == 0) FlushIfFull(at - 1);
    }
    if (literalPending) block_.Literal(*window_.At(at - 1));
  }

  const ScanlineSource& source_;
  size_t stride_;
  size_t lines_;
  size_t total_;
  DeflateEffort effort_;
  std::unique_ptr<uint8_t[]> line_;  // scratch for lines asked for again
  std::unique_ptr<uint8_t[]> next_;  // the line after the current run
  Window window_;
  Matcher matcher_;
  Block block_;
  BitWriter& out_;
  size_t at_ = 0;  // everything before has its symbols
  uint32_t adler_ = 1;
};

void CopyFromBuffer(void* context, size_t line, uint8_t* out) {
  const auto* source = static_cast<const std::pair<const uint8_t*, size_t>*>(context);
  std::memcpy(out, source->first + line * source->second, source->second);
}

size_t NothingKnown(void*, size_t line) { return line + 1; }

}  // namespace

void AppendZlibStream(const ScanlineSource& source, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  assert(source.stride > 0 && source.stride <= kWindow);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary; check bits
  uint32_t adler = 1;
  {
    BitWriter writer(out);
    adler = ScanlineDeflater(source, effort, writer).Run();
    writer.Finish();
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

void AppendZlibStream(const uint8_t* scanlines, size_t stride, size_t lines, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  std::pair<const uint8_t*, size_t> buffer(scanlines, stride);
  ScanlineSource source;
  source.stride = stride;
  source.lines = lines;
  source.context = &buffer;
  source.copyLine = CopyFromBuffer;
  source.copiesEnd = NothingKnown;
  AppendZlibStream(source, effort, out);
}
