// Adler-32 as zlib defines it: the reference for the checksum our deflater writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

inline uint32_t Adler32(const std::vector<uint8_t>& data) {
  uint32_t a = 1;
  uint32_t b = 0;
  // 5552 bytes is the longest stretch whose sums cannot overflow before the reduction.
  for (size_t at = 0; at < data.size();) {
    const size_t end = std::min(data.size(), at + 5552);
    for (; at < end; ++at) {
      a += data[at];
      b += a;
    }
    a %= 65521;
    b %= 65521;
  }
  return b << 16 | a;
}
