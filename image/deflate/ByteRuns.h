// How far two byte strings agree, from their start or back from their end, eight bytes at a
// time: the matcher's match lengths and the driver's reach of a run of copies; and the longest
// stretch of one byte value in a line.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "base/ByteOrder.h"

namespace deflater {

// How many bytes at the start of a and b are equal, of `size`; eight at a time.
inline size_t EqualPrefix(const uint8_t* a, const uint8_t* b, size_t size) {
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    const uint64_t x = LoadLe64(a + n);
    const uint64_t y = LoadLe64(b + n);
    if (x != y) {
      // The first byte that differs is the lowest.
      return n + static_cast<size_t>(std::countr_zero(x ^ y)) / 8;
    }
  }
  while (n < size && a[n] == b[n]) ++n;
  return n;
}

// How many bytes at the end of a[0, size) and b[0, size) are equal; eight at a time.
inline size_t EqualSuffix(const uint8_t* a, const uint8_t* b, size_t size) {
  size_t n = 0;
  for (; n + 8 <= size; n += 8) {
    const uint64_t x = LoadLe64(a + size - n - 8);
    const uint64_t y = LoadLe64(b + size - n - 8);
    if (x != y) {
      // The last byte that differs is the highest.
      return n + static_cast<size_t>(std::countl_zero(x ^ y)) / 8;
    }
  }
  while (n < size && a[size - 1 - n] == b[size - 1 - n]) ++n;
  return n;
}

// The longest stretch [from, to) of one byte value in bytes[0, size), if one is `atLeast` (3 or
// more) bytes long; otherwise from == to. Such a stretch holds two offsets `step` apart that are
// multiples of it, so only those are compared first: a line without one costs a few reads.
struct ByteStretch {
  size_t from = 0;
  size_t to = 0;
};
inline ByteStretch LongestStretchOfOneValue(const uint8_t* bytes, size_t size, size_t atLeast) {
  const size_t step = (atLeast - 1) / 2;
  ByteStretch longest;
  for (size_t at = 0; at + step < size; at += step) {
    const uint8_t value = bytes[at];
    if (bytes[at + step] != value) continue;
    size_t to = at + 1;
    while (to < size && bytes[to] == value) ++to;
    if (to <= at + step) continue;  // a byte between the two differs
    size_t from = at;
    while (from > 0 && bytes[from - 1] == value) --from;
    if (to - from >= atLeast && to - from > longest.to - longest.from) longest = {from, to};
    // The next offsets up to `to` lie in this stretch.
    at = (to - 1) / step * step;
  }
  return longest;
}

}  // namespace deflater
