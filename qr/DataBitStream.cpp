#include "qr/DataBitStream.h"

#include "base/ByteOrder.h"
#include "base/Checks.h"
#include "qr/Tables.h"

Codewords BuildDataCodewords(CorrectionLevel level, std::string_view bytes, int16_t versionIndex) {
  Codewords codewords(DataCapacityBits[LevelRow(level)][versionIndex] / 8);
  uint8_t* out = codewords.data();
  // The header is 12 or 20 bits, so every byte after it straddles two codewords: its high four
  // bits end one, and its low four bits wait for the next.
  const int countBits = CountIndicatorBits(versionIndex);
  const uint32_t header = uint32_t{0b0100} << countBits | static_cast<uint32_t>(bytes.size());
  for (int shift = countBits - 4; shift >= 0; shift -= 8) {
    *out++ = static_cast<uint8_t>(header >> shift);
  }
  unsigned waiting = header & 0xF;
  const char* next = bytes.data();
  const char* const end = next + bytes.size();
  // Eight bytes at a time, as one big-endian word shifted by four bits.
  for (; end - next >= 8; next += 8, out += 8) {
    const uint64_t word = LoadBe64(next);
    StoreBe64(out, uint64_t{waiting} << 60 | word >> 4);
    waiting = word & 0xFU;
  }
  for (; next != end; ++next) {
    const auto value = static_cast<unsigned char>(*next);
    *out++ = static_cast<uint8_t>(waiting << 4 | value >> 4);
    waiting = value & 0xFU;
  }
  // The terminator fills the last four bits; the capacity always has room for it.
  LUMVARO_CHECK(out < codewords.data() + codewords.size());
  *out++ = static_cast<uint8_t>(waiting << 4);
  for (bool first = true; out != codewords.data() + codewords.size(); first = !first) {
    *out++ = first ? 0b11101100 : 0b00010001;
  }
  return codewords;
}
