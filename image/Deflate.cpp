#include "image/Deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>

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

// A literal (distance 0) or a back-reference of `value` bytes.
struct Symbol {
  uint16_t value;
  uint16_t distance;
};

struct Block {
  std::vector<Symbol> symbols;
  std::array<uint32_t, kLitLenSymbols> litLenCounts{};
  std::array<uint32_t, kDistanceSymbols> distanceCounts{};
  size_t rawBegin = 0;  // the scanline bytes the block covers begin here

  void Literal(uint8_t byte) {
    symbols.push_back({byte, 0});
    ++litLenCounts[byte];
  }
  void Match(int length, uint32_t distance) {
    symbols.push_back({static_cast<uint16_t>(length), static_cast<uint16_t>(distance)});
    ++litLenCounts[kLengthCodes[static_cast<size_t>(length)].symbol];
    ++distanceCounts[static_cast<size_t>(CodeOfDistance(distance).symbol)];
  }
  void Reset(size_t begin) {
    symbols.clear();
    litLenCounts.fill(0);
    distanceCounts.fill(0);
    rawBegin = begin;
  }
};

// ---- Huffman codes ----

// Code lengths for the counts, none above maxBits; every code has at least two symbols, so that
// it is complete and any inflater takes it. Moffat and Katajainen's in-place computation of
// minimum-redundancy lengths over the counts in ascending order; then codes longer than maxBits
// are cut to maxBits and shorter ones lengthened until the code is complete again.
template <size_t N>
std::array<uint8_t, N> CodeLengths(std::array<uint32_t, N> counts, int maxBits) {
  std::array<uint8_t, N> lengths{};
  std::array<uint16_t, N> order{};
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

  std::array<uint32_t, N> a{};
  const int n = static_cast<int>(used);
  for (int i = 0; i < n; ++i) a[static_cast<size_t>(i)] = counts[order[static_cast<size_t>(i)]];
  // Phase 1: internal node weights, leaves consumed in order, parents recorded in place.
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    auto& slot = a[static_cast<size_t>(next)];
    if (leaf >= n || a[static_cast<size_t>(root)] < a[static_cast<size_t>(leaf)]) {
      slot = a[static_cast<size_t>(root)];
      a[static_cast<size_t>(root++)] = static_cast<uint32_t>(next);
    } else {
      slot = a[static_cast<size_t>(leaf++)];
    }
    if (leaf >= n || (root < next && a[static_cast<size_t>(root)] < a[static_cast<size_t>(leaf)])) {
      slot += a[static_cast<size_t>(root)];
      a[static_cast<size_t>(root++)] = static_cast<uint32_t>(next);
    } else {
      slot += a[static_cast<size_t>(leaf++)];
    }
  }
  // Phase 2: internal node depths.
  a[static_cast<size_t>(n - 2)] = 0;
  for (int next = n - 3; next >= 0; --next) {
    a[static_cast<size_t>(next)] = a[a[static_cast<size_t>(next)]] + 1;
  }
  // Phase 3: leaf depths, the deepest first.
  std::array<uint32_t, 64> perLength{};
  {
    int available = 1;
    int usedNodes = 0;
    uint32_t depth = 0;
    int rootAt = n - 2;
    while (available > 0) {
      while (rootAt >= 0 && a[static_cast<size_t>(rootAt)] == depth) {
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
  }
  // Too long codes: fold them into maxBits, then lengthen shorter codes until the sum of
  // 2^-length is 1 again.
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
  // The rarest symbols take the longest codes.
  size_t i = 0;
  for (size_t length = max; length >= 1; --length) {
    for (uint32_t k = 0; k < perLength[length]; ++k) {
      lengths[order[i++]] = static_cast<uint8_t>(length);
    }
  }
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

  void Put(uint32_t value, int bits) {
    buffer_ |= uint64_t{value} << count_;
    count_ += bits;
    if (count_ >= 32) {
      for (int i = 0; i < 4; ++i) out_[at_++] = static_cast<uint8_t>(buffer_ >> (8 * i));
      buffer_ >>= 32;
      count_ -= 32;
    }
  }

  // Pads to a byte boundary with zero bits and writes out every whole byte.
  void AlignToByte() {
    for (; count_ > 0; count_ -= std::min(count_, 8)) {
      out_[at_++] = static_cast<uint8_t>(buffer_);
      buffer_ >>= 8;
    }
    count_ = 0;
  }

  // After AlignToByte only.
  void PutBytes(const uint8_t* bytes, size_t size) {
    if (size == 0) return;
    std::memcpy(out_.data() + at_, bytes, size);
    at_ += size;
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

// Writes the block's symbols as a dynamic-Huffman block, or its bytes as stored blocks when
// that is shorter (data that does not compress).
void WriteBlock(Block& block, const uint8_t* data, size_t rawEnd, bool final, BitWriter& out) {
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

  if (storedBits < dynamicBits) {
    out.Reserve(storedBits + 8);
    const uint8_t* bytes = data + block.rawBegin;
    size_t left = rawSize;
    for (size_t b = 0; b < storedBlocks; ++b) {
      const size_t size = std::min(left, kStoredBlockMax);
      out.Put(final && b + 1 == storedBlocks ? 1 : 0, 1);
      out.Put(0, 2);
      out.AlignToByte();
      out.Put(static_cast<uint32_t>(size), 16);
      out.Put(static_cast<uint32_t>(~size & 0xFFFF), 16);
      out.PutBytes(bytes, size);
      bytes += size;
      left -= size;
    }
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
  for (const Symbol& symbol : block.symbols) {
    if (symbol.distance == 0) {
      out.Put(litLenCodes[symbol.value], litLenLengths[symbol.value]);
      continue;
    }
    const LengthCode& length = kLengthCodes[symbol.value];
    out.Put(litLenCodes[length.symbol], litLenLengths[length.symbol]);
    if (length.extraBits != 0) out.Put(length.extraValue, length.extraBits);
    const DistanceCode distance = CodeOfDistance(symbol.distance);
    const auto distanceSymbol = static_cast<size_t>(distance.symbol);
    out.Put(distanceCodes[distanceSymbol], distanceLengths[distanceSymbol]);
    if (distance.extraBits != 0) out.Put(distance.extraValue, distance.extraBits);
  }
  out.Put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
}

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
int MinMatchLength(const uint8_t* data, size_t size) {
  constexpr size_t kSample = 1024;
  constexpr int kBackReferenceBits = 20;
  const size_t begin = size > 2 * kSample ? size / 2 : 0;
  const uint8_t* sample = data + begin;
  const size_t sampleSize = std::min(kSample, size - begin);
  std::array<bool, 256> used{};
  for (size_t i = 0; i < sampleSize; ++i) used[sample[i]] = true;
  const auto values = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
  const int literalBits = std::max(1, static_cast<int>(std::bit_width(values - 1)));
  return std::clamp((kBackReferenceBits + literalBits - 1) / literalBits, kMinMatch, 16);
}

// Hash chains over the places seen so far, the most recent first. Places are stored plus one, so
// that 0 means none. The chain links are kept for the last window of places (fewer for a shorter
// input); a link overwritten by a later place ends its chain or leads to places of another hash,
// which the byte comparison turns away: every match is checked against the bytes.
class Matcher {
 public:
  Matcher(const uint8_t* data, size_t size, DeflateEffort effort)
      : data_(data),
        size_(size),
        effort_(effort),
        hashBits_(std::clamp(static_cast<int>(std::bit_width(size / 16)), 10, 15)),
        head_(size_t{1} << hashBits_),
        previousMask_(std::min(kWindow, std::bit_ceil(size)) - 1),
        previous_(std::make_unique_for_overwrite<uint32_t[]>(previousMask_ + 1)),
        minLength_(MinMatchLength(data, size)),
        keyMask_(~uint64_t{0} >> (8 * (8 - std::min(minLength_, 8)))) {}

  void Insert(size_t at) {
    if (at + kMinMatch > size_) return;
    uint32_t& head = head_[Hash(at)];
    previous_[at & previousMask_] = head;
    head = static_cast<uint32_t>(at + 1);
  }

  // The longest earlier copy of the bytes at `at`, ending no later than `end`.
  Found Find(size_t at, size_t end) const {
    const size_t limit = std::min<size_t>(kMaxMatch, end - at);
    if (limit < static_cast<size_t>(minLength_) || at + kMinMatch > size_) return {};
    Found best{minLength_ - 1, 0};
    const uint8_t* here = data_ + at;
    uint32_t stored = head_[Hash(at)];
    for (int depth = effort_.searchDepth; stored != 0 && depth > 0; --depth) {
      const size_t candidate = stored - 1;
      const size_t distance = at - candidate;
      if (distance > kWindow) break;
      const uint8_t* there = data_ + candidate;
      if (there[best.length] == here[best.length] && there[0] == here[0]) {
        const int length = CommonLength(there, here, limit);
        if (length > best.length) {
          best = {length, static_cast<uint32_t>(distance)};
          if (length >= effort_.niceLength || static_cast<size_t>(length) == limit) break;
        }
      }
      const uint32_t next = previous_[candidate & previousMask_];
      if (next >= stored) break;  // the link was taken by a later place
      stored = next;
    }
    return best.distance != 0 ? best : Found{};
  }

 private:
  // Hashes the first minLength bytes (eight at most): places that share fewer cannot match.
  uint32_t Hash(size_t at) const {
    uint64_t key = 0;
    if (at + 8 <= size_) {
      std::memcpy(&key, data_ + at, 8);
    } else {
      for (size_t i = 0; at + i < size_; ++i) key |= uint64_t{data_[at + i]} << (8 * i);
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

  const uint8_t* data_;
  size_t size_;
  DeflateEffort effort_;
  int hashBits_;
  std::vector<uint32_t> head_;
  size_t previousMask_;
  std::unique_ptr<uint32_t[]> previous_;
  int minLength_;
  uint64_t keyMask_;
};

// The scanlines as one sequence of blocks.
class ScanlineDeflater {
 public:
  ScanlineDeflater(const uint8_t* data, size_t stride, size_t lines, DeflateEffort effort,
                   BitWriter& out)
      : data_(data),
        stride_(stride),
        lines_(lines),
        effort_(effort),
        matcher_(data, stride * lines, effort),
        out_(out) {
    block_.symbols.reserve(std::min(kBlockSymbols, 4 * stride));
  }

  void Run() {
    const size_t total = stride_ * lines_;
    size_t at = 0;  // everything before has its symbols
    for (size_t line = 1; line < lines_;) {
      if (!SameAsAbove(line)) {
        ++line;
        continue;
      }
      size_t last = line;
      while (last + 1 < lines_ && SameAsAbove(last + 1)) ++last;
      // One run of back-references a row up: the repeated rows, the end of the row before them
      // and the start of the row after them, as far as those equal the bytes a row up.
      size_t begin = line * stride_;
      while (begin > at && begin > stride_ && data_[begin - 1] == data_[begin - 1 - stride_]) {
        --begin;
      }
      const size_t lastEnd = (last + 1) * stride_;
      size_t end = lastEnd;
      while (end < total && data_[end] == data_[end - stride_]) ++end;

      EncodeRange(at, begin);
      Repeat(begin, end - begin);
      // Later rows find their matches in the nearest copy of this row.
      for (size_t skipped = last * stride_; skipped < end; ++skipped) matcher_.Insert(skipped);
      at = end;
      line = last + 2;  // row last + 1 differs from the row above it
      FlushIfFull(at);
    }
    EncodeRange(at, total);
    WriteBlock(block_, data_, total, true, out_);
  }

 private:
  bool SameAsAbove(size_t line) const {
    const uint8_t* row = data_ + line * stride_;
    return std::memcmp(row, row - stride_, stride_) == 0;
  }

  void FlushIfFull(size_t at) {
    if (block_.symbols.size() >= kBlockSymbols && at < stride_ * lines_) {
      WriteBlock(block_, data_, at, false, out_);
      block_.Reset(at);
    }
  }

  // `size` bytes from `begin` that repeat the bytes a row before them.
  void Repeat(size_t begin, size_t size) {
    const auto distance = static_cast<uint32_t>(stride_);
    while (size >= kMinMatch) {
      size_t length = std::min<size_t>(size, kMaxMatch);
      if (size - length > 0 && size - length < kMinMatch) length = size - kMinMatch;
      block_.Match(static_cast<int>(length), distance);
      begin += length;
      size -= length;
    }
    for (; size > 0; --size) block_.Literal(data_[begin++]);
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
        block_.Literal(data_[at - 1]);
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
      // A long range without repeated rows still ends blocks; the byte before `at` is pending.
      if ((at & 0xFFF) == 0) FlushIfFull(at - 1);
    }
    if (literalPending) block_.Literal(data_[at - 1]);
  }

  const uint8_t* data_;
  size_t stride_;
  size_t lines_;
  DeflateEffort effort_;
  Matcher matcher_;
  Block block_;
  BitWriter& out_;
};

}  // namespace

void AppendZlibStream(const uint8_t* scanlines, size_t stride, size_t lines, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  assert(stride > 0 && stride <= kWindow);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary; check bits
  {
    BitWriter writer(out);
    ScanlineDeflater(scanlines, stride, lines, effort, writer).Run();
    writer.Finish();
  }
  const uint32_t adler = libdeflate_adler32(1, scanlines, stride * lines);
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}
