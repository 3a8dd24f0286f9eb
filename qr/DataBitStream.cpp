#include "qr/DataBitStream.h"

#include "qr/Tables.h"

namespace {

// Versions 1 to 9 (index 0 to 8) carry an 8-bit byte count, the larger ones a 16-bit count.
constexpr int16_t kFirstWideCountVersion = 9;

int CountIndicatorBits(int16_t versionIndex) {
  return versionIndex < kFirstWideCountVersion ? 8 : 16;
}

void AppendBits(BitString& stream, size_t value, int bits) {
  for (int bit = bits - 1; bit >= 0; --bit) stream += (value >> bit & 1) != 0 ? '1' : '0';
}

}  // namespace

int16_t ChooseVersion(CorrectionLevel level, size_t byteCount) {
  const auto& capacity = DataCapacityBits[LevelRow(level)];
  const size_t bits = 8 * byteCount;
  int16_t v = 0;
  while (v < kVersionCount && capacity[v] < bits) ++v;
  if (v == kVersionCount) return kNoVersion;

  // Neighbouring capacities differ by at least 48 bits, so one step up always makes room for the
  // header (20 bits at most).
  const size_t header = 4 + CountIndicatorBits(v);
  if (capacity[v] < bits + header) ++v;
  return v == kVersionCount ? kNoVersion : v;
}

BitString BuildDataBitStream(CorrectionLevel level, std::string_view bytes, int16_t versionIndex) {
  const size_t capacity = DataCapacityBits[LevelRow(level)][versionIndex];
  BitString stream;
  stream.reserve(capacity);
  stream += "0100";
  AppendBits(stream, bytes.size(), CountIndicatorBits(versionIndex));
  const size_t header = stream.size();
  stream.resize(header + 8 * bytes.size());
  char* out = stream.data() + header;
  for (const char byte : bytes) {
    const auto value = static_cast<unsigned char>(byte);
    for (int bit = 7; bit >= 0; --bit) *out++ = (value >> bit & 1) != 0 ? '1' : '0';
  }

  // The header and the bytes leave the stream four bits short of a codeword boundary: this is
  // the terminator, and the capacity always has room for it.
  while (stream.size() % 8 != 0) stream += '0';
  for (bool first = true; stream.size() < capacity; first = !first) {
    stream += first ? "11101100" : "00010001";
  }
  return stream;
}
