// The match window's ring (holding, growing, lines passed over) and the sizes the deflater
// derives from its scanlines: the table of chain heads and the shortest match taken.
#include "image/deflate/MatchWindow.h"

#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "base/Checks.h"

namespace deflater {
namespace {

// Hashed places a chain head: where every place is hashed, a little over one, since each
// collision costs a search a comparison; where only a few offsets of a line are (a QR raster's
// module edges), sixteen, since their keys repeat (a few modules of two colours) and a larger
// table would only cost its clearing. Figures for these and the rest: TUNABLES.md.
constexpr size_t kEveryPlacePerHead = 4;  // per three heads
constexpr size_t kSearchedPlacesPerHead = 16;
// Between 4 KiB and 128 KiB of heads: a small image still spreads its places, a large one stays
// within the call's heap budget.
constexpr int kFewestHashBits = 10;
constexpr int kMostHashBits = 15;

// The window reads a whole line, or a longest match and the hash at its last place, from any
// place without a wrap.
constexpr size_t kLeastReadAhead = kMaxMatch + kHashReadAhead;
static_assert(kHashReadAhead == 2 * sizeof(uint64_t), "a hash reads two 64-bit words");

// Masks keeping a key's first `bytes` bytes (at most kHashReadAhead); the branch keeps the shift
// below 64. It meets `bytes` 0 only for a shortest match of 8, which MinMatchLength never returns
// (it gives 16, 10, 7, 5, 4 or 3): where the boundary lies changes no output.
uint64_t FirstBytes(int bytes) {
  return bytes <= 0 ? 0 : ~uint64_t{0} >> (8 * (8 - std::min(bytes, 8)));
}

// The size of the table of chain heads, in bits of the hash: for the places the deflater
// hashes, those of the first line of each run of copies (the rest of a run is never searched),
// so that a large, mostly repeated image needs a small table.
int HashBits(const ScanlineReader& reader) {
  const size_t hashed = reader.AnnouncedRuns() * reader.SearchedPerLine();
  const size_t heads =
      reader.SearchesAll() ? 3 * hashed / kEveryPlacePerHead : hashed / kSearchedPlacesPerHead;
  return std::clamp(static_cast<int>(std::bit_width(heads - (heads > 0 ? 1 : 0))), kFewestHashBits,
                    kMostHashBits);
}

size_t FirstRingSize(size_t total) { return std::min(2 * kWindow, std::bit_ceil(total)); }
size_t ReadAhead(size_t stride) { return std::max(kLeastReadAhead, stride); }
size_t CopyShiftMask(size_t lines, size_t stride) {
  return std::bit_ceil(std::min(lines, kWindow / stride + 4)) - 1;
}
// Places lie below the total: fewer scanline bytes than a window need no more links than that.
size_t Links(size_t total) { return std::min(kPreviousMask + 1, std::bit_ceil(total)); }

}  // namespace

size_t MatchWindow::MemorySize(const ScanlineReader& reader) {
  const size_t heads = size_t{1} << HashBits(reader);
  const size_t shifts = CopyShiftMask(reader.Lines(), reader.Stride()) + 1;
  return (heads + shifts) * sizeof(uint32_t) + Links(reader.Total()) * sizeof(uint16_t) +
         FirstRingSize(reader.Total()) + ReadAhead(reader.Stride());
}

MatchWindow::MatchWindow(ScanlineReader& reader, DeflateEffort effort, int minLength,
                         uint8_t* memory)
    : reader_(reader),
      total_(reader.Total()),
      readAhead_(ReadAhead(reader.Stride())),
      firstRingSize_(FirstRingSize(total_)),
      effort_(effort),
      minLength_(minLength),
      keyMask_{FirstBytes(minLength), FirstBytes(minLength - 8)},
      hashBits_(HashBits(reader)),
      stride_(reader.Stride()),
      copyShiftMask_(CopyShiftMask(reader.Lines(), reader.Stride())) {
  // Heads and shifts first, then the links, then the bytes: each part stays aligned to its type.
  const size_t heads = size_t{1} << hashBits_;
  const size_t shifts = copyShiftMask_ + 1;
  const size_t links = Links(total_);
  head_ = reinterpret_cast<uint32_t*>(memory);
  copyShift_ = head_ + heads;
  previous_ = reinterpret_cast<uint16_t*>(copyShift_ + shifts);
  firstRing_ = reinterpret_cast<uint8_t*>(previous_ + links);
  std::fill_n(head_, heads + shifts, 0);
#if LUMVARO_CHECKS
  unread_.assign(copyShiftMask_ + 1, 0);
#endif
}

void MatchWindow::Hold(size_t keepFrom, size_t end) {
  end = std::min(end, total_);
  if (keepFrom >= end_) {
    end_ = keepFrom - keepFrom % stride_;
    valid_ = end_;
  }
  if (end_ >= end) return;
  LUMVARO_CHECK(keepFrom >= valid_);
  const size_t endLine = (end + stride_ - 1) / stride_;
  const size_t newEnd = endLine * stride_;
  if (newEnd - keepFrom > ringSize_) Grow(keepFrom, newEnd - keepFrom);
  while (end_ < newEnd) {
    const size_t line = end_ / stride_;
    if (line >= unreadFrom_ && line < unreadTo_) {
      const size_t passedTo = std::min(endLine, unreadTo_);
#if LUMVARO_CHECKS
      PassUnread(line, passedTo);
#endif
      end_ = passedTo * stride_;
      continue;
    }
    AppendLine();
    end_ += stride_;
  }
  valid_ = std::max(valid_, end_ > ringSize_ ? end_ - ringSize_ : 0);
}

void MatchWindow::Grow(size_t keepFrom, size_t span) {
  const size_t size = std::bit_ceil(std::max({span, 2 * ringSize_, firstRingSize_}));
  const uint8_t* const old = ring_;
  std::unique_ptr<uint8_t[]> grown;
  if (ringSize_ == 0 && size == firstRingSize_) {
    ring_ = firstRing_;
  } else {
    grown = std::make_unique_for_overwrite<uint8_t[]>(size + readAhead_);
    ring_ = grown.get();
  }
  const size_t oldMask = ringSize_ - 1;
  ringSize_ = size;
  for (size_t at = std::max(keepFrom, valid_); at < end_;) {
    const size_t take = std::min(end_ - at, oldMask + 1 - (at & oldMask));
    Put(at, old + (at & oldMask), take);
    at += take;
  }
  if (grown) grownRing_ = std::move(grown);  // the ring before it goes only now
  valid_ = std::max(keepFrom, valid_);
}

void MatchWindow::AppendLine() {
  const size_t offset = end_ & (ringSize_ - 1);
  const size_t line = end_ / stride_;
  copyShift_[line & copyShiftMask_] = 0;
#if LUMVARO_CHECKS
  unread_[line & copyShiftMask_] = 0;
#endif
  if (offset >= readAhead_ && offset + stride_ <= ringSize_) {
    reader_.CopyLine(line, ring_ + offset);
    return;
  }
  Put(end_, reader_.Line(line), stride_);
}

#if LUMVARO_CHECKS
void MatchWindow::PassUnread(size_t fromLine, size_t toLine) {
  // Earlier lines share their entries with these.
  fromLine = std::max(fromLine, toLine - std::min(toLine - fromLine, copyShiftMask_ + 1));
  for (size_t line = fromLine; line < toLine; ++line) unread_[line & copyShiftMask_] = 1;
}
#endif

void MatchWindow::Put(size_t at, const uint8_t* bytes, size_t count) {
  while (count > 0) {
    const size_t offset = at & (ringSize_ - 1);
    const size_t take = std::min(count, ringSize_ - offset);
    std::memcpy(ring_ + offset, bytes, take);
    if (offset < readAhead_) {
      std::memcpy(ring_ + ringSize_ + offset, bytes, std::min(take, readAhead_ - offset));
    }
    at += take;
    bytes += take;
    count -= take;
  }
}

// The shortest match worth a back-reference. A back-reference is taken to cost 20 bits (its
// length and distance codes with their extra bits; the figure that gave the smallest PNGs of
// real symbols), a literal about log2 of the number of byte values in use. A QR raster at 8
// pixels a module has only two byte values (0x00, 0xFF), at 4 pixels four, and a short match
// there costs more than its literals. Counted on a stretch from the middle of the image, where
// the symbol's data lies. Figures for 18 and 22 bits and a shorter sample: TUNABLES.md.
int MinMatchLength(ScanlineReader& reader) {
  constexpr size_t kSample = 1024;
  constexpr int kBackReferenceBits = 20;
  const size_t size = reader.Total();
  const size_t begin = size > 2 * kSample ? size / 2 : 0;
  std::array<uint8_t, kSample> sample;
  const size_t sampleSize = std::min(kSample, size - begin);
  reader.CopyBytes(begin, sampleSize, sample.data());
  std::array<bool, 256> used{};
  // Unrolled: W1 1.6 % fewer instructions a call.
#pragma GCC unroll 8
  for (size_t i = 0; i < sampleSize; ++i) used[sample[i]] = true;
  const auto values = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
  const int literalBits = std::max(1, static_cast<int>(std::bit_width(values - 1)));
  // The estimate asks for 20 at one bit a literal, which only an image of one byte value reaches.
  constexpr int kHighestMinMatch = 16;
  return std::clamp((kBackReferenceBits + literalBits - 1) / literalBits, kMinMatch,
                    kHighestMinMatch);
}

}  // namespace deflater
