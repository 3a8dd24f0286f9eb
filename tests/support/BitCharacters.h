// Bytes as '0'/'1' characters, eight per byte, most significant bit first: the form of an 8-bit
// text argument and of the encoder's data bit stream.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline std::string BitCharacters(std::string_view bytes) {
  std::string bits;
  bits.reserve(8 * bytes.size());
  for (const char c : bytes) {
    for (int b = 7; b >= 0; --b) bits += (static_cast<unsigned char>(c) >> b & 1) != 0 ? '1' : '0';
  }
  return bits;
}

// The bytes of whole groups of eight characters; '1' is a set bit and anything else a clear one.
inline std::string BytesOfBitCharacters(std::string_view bits) {
  std::string bytes(bits.size() / 8, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) {
    unsigned value = 0;
    for (size_t b = 0; b < 8; ++b) value = value << 1 | (bits[8 * i + b] == '1' ? 1U : 0U);
    bytes[i] = static_cast<char>(value);
  }
  return bytes;
}
