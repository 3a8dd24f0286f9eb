// The zlib stream's Adler-32 (RFC 1950) put together from pieces: runs of copied lines cost a
// few multiplications, not a pass over their bytes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace deflater {

// The Adler-32 of `size` bytes: a plain loop for a short line, whose sums cannot overflow, where
// libdeflate's vector code would spend more on setting up than on the bytes.
uint32_t Adler32(const uint8_t* bytes, size_t size);

// The Adler-32 of x followed by y, from those of x and y: every running sum over y grows by
// A(x) - 1, so B grows by len(y) (A(x) - 1).
uint32_t CombineAdler32(uint32_t first, uint32_t second, size_t secondSize);

// The Adler-32 of `copies` copies of a string of `size` bytes whose own Adler-32 is `once`. With
// S the string's byte sum and T its sum of prefix sums (A = 1 + S, B = size + T), n copies have
// A = 1 + nS and B = n size + nT + size S n(n - 1) / 2.
uint32_t Adler32OfCopies(uint32_t once, size_t size, size_t copies);

}  // namespace deflater
