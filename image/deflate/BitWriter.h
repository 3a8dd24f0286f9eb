// Bits to the end of a byte vector, the first bit in the lowest bit of a byte (RFC 1951, 3.1.1).
// Put stores whole 32-bit words into the vector without growing it, so the caller must ensure, by
// a Reserve before, room for every bit it puts (test builds check it).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/ByteOrder.h"
#include "base/Checks.h"
#include "image/deflate/CallMemory.h"

namespace deflater {

class BitWriter {
 public:
  explicit BitWriter(OutputBytes& out) : out_(out), at_(out.size()) {}

  // Room for `bytes` bytes in all, asked for at once (in the call's block when it has room).
  void ReserveCapacity(size_t bytes) { out_.reserve(bytes); }

  // Makes room for `bits` more bits: the bits that may be put until the next Reserve.
  void Reserve(uint64_t bits) {
    const size_t needed = at_ + static_cast<size_t>(bits / 8) + 16;
    // Within the capacity reserved the bytes stay where they are (the call's block); beyond it,
    // they grow by half at least, so that many small reserves seldom move them.
    if (out_.size() < needed) {
      out_.resize(needed <= out_.capacity() ? needed
                                            : std::max(needed, out_.size() + out_.size() / 2));
    }
    reservedEnd_ = Position() + bits;
  }

  // Bits written so far, pending ones included.
  uint64_t Position() const { return 8 * uint64_t{at_} + static_cast<uint64_t>(count_); }

  // Up to 32 bits, within the room the last Reserve made: the caller must ensure it. Four bytes
  // are stored at once, unchecked in shipped builds.
  void Put(uint32_t value, int bits) {
    Local local = Take();
    local.Put(value, bits);
    Give(local);
  }

  // The writer's state as a value, for a loop of many puts: the writer's own members would be
  // reloaded after every store, a local's stay in registers. Taken, used, given back; the writer
  // is not used in between.
  class Local {
   public:
    // As BitWriter::Put.
    void Put(uint32_t value, int bits) {
      LUMVARO_CHECK(8 * uint64_t(static_cast<size_t>(out_ - base_)) +
                        static_cast<uint64_t>(count_) + static_cast<uint64_t>(bits) <=
                    reservedEnd_);
      buffer_ |= uint64_t{value} << count_;
      count_ += bits;
      if (count_ >= 32) {
        LUMVARO_CHECK(out_ + 4 <= end_);
        StoreLe32(out_, static_cast<uint32_t>(buffer_));
        out_ += 4;
        buffer_ >>= 32;
        count_ -= 32;
      }
    }

   private:
    friend class BitWriter;
    Local(uint8_t* base, const uint8_t* end, uint8_t* out, uint64_t buffer, int count,
          uint64_t reservedEnd)
        : base_(base),
          end_(end),
          out_(out),
          buffer_(buffer),
          count_(count),
          reservedEnd_(reservedEnd) {}
    uint8_t* base_;
    const uint8_t* end_;  // the vector's end
    uint8_t* out_;
    uint64_t buffer_;
    int count_;
    uint64_t reservedEnd_;
  };
  Local Take() {
    return {out_.data(), out_.data() + out_.size(), out_.data() + at_, buffer_, count_,
            reservedEnd_};
  }
  void Give(const Local& local) {
    at_ = static_cast<size_t>(local.out_ - local.base_);
    buffer_ = local.buffer_;
    count_ = local.count_;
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

  // After AlignToByte only: `size` bytes, within the room the last Reserve made, that the caller
  // writes at the returned place.
  uint8_t* TakeBytes(size_t size) {
    LUMVARO_CHECK(count_ == 0 && Position() + 8 * uint64_t{size} <= reservedEnd_);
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
  OutputBytes& out_;
  size_t at_;
  uint64_t buffer_ = 0;
  int count_ = 0;
  // The position the last Reserve made room to; kept in every build, so that the class is the
  // same in code built with and without checks.
  uint64_t reservedEnd_ = 0;
};

}  // namespace deflater
