#include "image/deflate/Adler32.h"

#include <libdeflate.h>

namespace deflater {
namespace {

constexpr uint32_t kAdlerModulus = 65521;
// Up to this many bytes the plain loop is shorter; far below the 5552 at which B could overflow.
// libdeflate for every line costs W1 (38-byte lines) 1.9 % more instructions a call; the plain
// loop up to 128 bytes saves W2 (78) 0.4 % and costs W3 (94) 0.3 % (see TUNABLES.md).
constexpr size_t kShortLine = 64;

}  // namespace

uint32_t Adler32(const uint8_t* bytes, size_t size) {
  if (size > kShortLine) return libdeflate_adler32(1, bytes, size);
  uint32_t a = 1;
  uint32_t b = 0;
  // Unrolled: W1 1.1 % fewer instructions a call.
#pragma GCC unroll 4
  for (size_t i = 0; i < size; ++i) {
    a += bytes[i];
    b += a;
  }
  return (b % kAdlerModulus) << 16 | (a % kAdlerModulus);
}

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

}  // namespace deflater
