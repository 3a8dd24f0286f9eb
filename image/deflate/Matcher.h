// Finding earlier copies of the bytes at a place: hash chains over the places seen so far.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "image/Deflate.h"
#include "image/deflate/Format.h"
#include "image/deflate/Window.h"

namespace deflate {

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
int MinMatchLength(const ScanlineSource& source, uint8_t* line);

// How many places to size the table of chain heads for: those the deflater hashes, a line that
// starts a run of known copies and the last copy (the rest of a run is never searched), so that a
// large, mostly repeated image needs a small table; but every place of an image small enough
// that its table stays small anyway, where fewer collisions mean shorter searches.
size_t PlacesToHash(const ScanlineSource& source);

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

}  // namespace deflate
