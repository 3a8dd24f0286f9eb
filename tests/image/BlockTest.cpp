// A deflate block written from symbols chosen here, read back by an independent inflater
// (LodePNG's): codes that a QR raster's blocks rarely or never need.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "image/deflate/BitWriter.h"
#include "image/deflate/Block.h"
#include "image/deflate/ScanlineReader.h"
#include "support/Adler32.h"

namespace {

using deflater::Block;

// A block's symbols and the bytes they stand for, made by carrying the symbols out as an
// inflater does.
struct Symbols {
  Block block;
  std::vector<uint8_t> bytes;

  void Literal(uint8_t byte) {
    block.Literal(byte);
    bytes.push_back(byte);
  }
  void Match(int length, uint32_t distance) {
    block.Match(length, distance);
    Copy(static_cast<size_t>(length), distance);
  }
  void Repeat(size_t size, uint32_t distance) {
    block.Repeat(size, distance);
    Copy(size, distance);
  }

 private:
  void Copy(size_t size, uint32_t distance) {
    for (size_t i = 0; i < size; ++i) bytes.push_back(bytes[bytes.size() - distance]);
  }
};

void CopyWhole(void* context, size_t, uint8_t* out) {
  const auto& bytes = *static_cast<const std::vector<uint8_t>*>(context);
  std::copy(bytes.begin(), bytes.end(), out);
}

// The block as the one final block of a zlib stream.
std::vector<uint8_t> ZlibStreamOf(Symbols& symbols) {
  const std::vector<uint8_t>& bytes = symbols.bytes;
  ScanlineSource source;  // the bytes as one line, for a stored block
  source.stride = bytes.size();
  source.lines = 1;
  source.context = const_cast<std::vector<uint8_t>*>(&bytes);
  source.copyLine = CopyWhole;
  deflater::ScanlineReader reader(source);
  deflater::OutputBytes written = {0x78, 0x01};
  {
    deflater::BitWriter out(written);
    deflater::WriteBlock(symbols.block, reader, bytes.size(), true, out);
    out.Finish();
  }
  std::vector<uint8_t> stream(written.begin(), written.end());
  const uint32_t adler = Adler32(bytes);
  for (int shift = 24; shift >= 0; shift -= 8)
    stream.push_back(static_cast<uint8_t>(adler >> shift));
  return stream;
}

// 0 with probability 1/2, 1 with 1/4, ... up to `last`: frequencies that halve from one symbol to
// the next give the rarest ones the longest codes a block allows.
size_t Rank(std::minstd_rand& random, size_t last) {
  size_t rank = 0;
  while (rank < last && (random() & 0x100) != 0) ++rank;
  return rank;
}

// A repeat whose length code (for 258 bytes) and distance code with its extra bits together
// exceed the 32 bits one put takes: both codes are the rarest of skewed alphabets, and the
// distance, 16,384 (a line of that many bytes), has 12 extra bits, all ones, which a put cut to
// 32 bits would lose.
TEST(WriteBlock, RepeatWhoseCodesExceedOnePut) {
  constexpr uint32_t kDistance = 16384;
  constexpr size_t kSize = 300;  // one back-reference of 258 bytes and one of 42
  constexpr std::array<uint32_t, 14> kDistanceBases = {1,  2,  3,  4,  5,  7,  9,
                                                       13, 17, 25, 33, 49, 65, 97};
  std::minstd_rand random(11);
  Symbols symbols;
  const auto skewedSymbols = [&](int count) {
    for (int i = 0; i < count; ++i) {
      if (symbols.bytes.size() < 128 || (random() & 0x200) != 0) {
        symbols.Literal(static_cast<uint8_t>('A' + Rank(random, 13)));
        continue;
      }
      const size_t code = Rank(random, kDistanceBases.size() - 2);
      const uint32_t distance =
          kDistanceBases[code] +
          static_cast<uint32_t>(random()) % (kDistanceBases[code + 1] - kDistanceBases[code]);
      symbols.Match(3 + static_cast<int>(Rank(random, 7)), distance);
    }
  };
  skewedSymbols(12000);
  ASSERT_GE(symbols.bytes.size(), kDistance);
  symbols.Repeat(kSize, kDistance);
  skewedSymbols(12000);

  const std::vector<uint8_t> stream = ZlibStreamOf(symbols);
  std::vector<uint8_t> inflated;
  ASSERT_EQ(lodepng::decompress(inflated, stream), 0u);
  EXPECT_TRUE(inflated == symbols.bytes);
  // Written with codes, not stored: the stored form would not exercise the split.
  EXPECT_LT(stream.size(), symbols.bytes.size() / 2);
}

}  // namespace
