// The scanline bytes the deflater still needs, held in a ring.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>

#include "image/Deflate.h"
#include "image/deflate/Format.h"
#include "qr/Checks.h"

namespace deflate {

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

}  // namespace deflate
