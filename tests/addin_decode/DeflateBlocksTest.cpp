// The deflate blocks of the PNGs the platform gets back: for a QR image every block is
// dynamic-Huffman, the only kind the output allows (no fixed-Huffman block; a stored one would
// mean the deflater gave up on an image made to compress). zlib, an inflater of its own, walks the
// stream block by block and stops where each block begins; the three header bits there name it.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "addin/AddinTest.h"
#include "addin/SymbolSamples.h"

namespace addin_test {
namespace {

constexpr int kStored = 0;
constexpr int kFixed = 1;
constexpr int kDynamic = 2;

// Each block's type (BTYPE) in a zlib stream, in order; empty when zlib cannot inflate it.
std::vector<int> BlockTypes(const std::vector<uint8_t>& stream) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return {};
  std::vector<uint8_t> out(1 << 16);
  z.next_in = const_cast<Bytef*>(stream.data());
  z.avail_in = static_cast<uInt>(stream.size());
  std::vector<int> types;
  for (;;) {
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_BLOCK);
    if (status == Z_STREAM_END) break;
    if (status != Z_OK && status != Z_BUF_ERROR) {
      types.clear();
      break;
    }
    // At a block's beginning (or just after the zlib header), unless the last block has ended:
    // the header's bits follow the unused bits of the last byte taken.
    const bool atBoundary = (z.data_type & 128) != 0 && (z.data_type & 64) == 0;
    if (!atBoundary || z.avail_in == 0) continue;
    const size_t taken = stream.size() - z.avail_in;
    const size_t bit = taken * 8 - static_cast<size_t>(z.data_type & 7);
    const auto bitAt = [&stream](size_t at) { return stream[at / 8] >> (at % 8) & 1; };
    types.push_back(bitAt(bit + 1) | bitAt(bit + 2) << 1);
  }
  inflateEnd(&z);
  return types;
}

// The zlib stream of a PNG: its IDAT chunks' data joined.
std::vector<uint8_t> ZlibStreamOf(const std::vector<uint8_t>& png) {
  std::vector<uint8_t> stream;
  for (size_t at = 8; at + 12 <= png.size();) {
    const size_t length =
        size_t{png[at]} << 24 | size_t{png[at + 1]} << 16 | size_t{png[at + 2]} << 8 | png[at + 3];
    if (png.size() - at - 12 < length) return {};
    if (std::memcmp(&png[at + 4], "IDAT", 4) == 0) {
      stream.insert(stream.end(), png.begin() + static_cast<ptrdiff_t>(at + 8),
                    png.begin() + static_cast<ptrdiff_t>(at + 8 + length));
    }
    at += 12 + length;
  }
  return stream;
}

// The walk itself tells the kinds apart: zlib's own stored and fixed-Huffman blocks are named so.
TEST(DeflateBlockWalk, NamesStoredAndFixedBlocks) {
  const std::vector<uint8_t> data(70000, 'Q');
  for (const auto& [level, strategy, expected] :
       {std::tuple{0, Z_DEFAULT_STRATEGY, std::vector<int>{kStored, kStored}},
        std::tuple{9, Z_FIXED, std::vector<int>{kFixed}}}) {
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, level, Z_DEFLATED, 15, 8, strategy), Z_OK);
    std::vector<uint8_t> stream(deflateBound(&z, data.size()));
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    stream.resize(z.total_out);
    deflateEnd(&z);
    EXPECT_EQ(BlockTypes(stream), expected) << "level " << level;
  }
}

class DeflateBlocksTest : public SampleTest {};

// The samples at every level and at sizes from one pixel a module to many: the lazy parse of
// small modules, the greedy one of large modules, runs of repeated scanlines, and at 9999 px
// images of two blocks.
TEST_F(DeflateBlocksTest, EveryBlockOfASymbolIsDynamic) {
  int images = 0;
  int imagesOfSeveralBlocks = 0;
  for (const SymbolSample& sample : SymbolSamples()) {
    for (int32_t level = 0; level <= 3; ++level) {
      for (const int32_t size : {29, 100, 185, 512, 1000, 3700, 9999}) {
        const std::vector<uint8_t> png = TakePng(addin.GenerateQRCode(sample.text, level, size));
        connection.Clear();  // a size too small for the symbol is reported; not a case here
        if (png.empty()) continue;
        ++images;
        const std::vector<int> types = BlockTypes(ZlibStreamOf(png));
        if (types.size() > 1) ++imagesOfSeveralBlocks;
        ASSERT_FALSE(types.empty()) << sample.name << " level " << level << " size " << size;
        for (size_t block = 0; block < types.size(); ++block) {
          EXPECT_EQ(types[block], kDynamic)
              << sample.name << " level " << level << " size " << size << " block " << block;
        }
      }
    }
  }
  EXPECT_GE(images, 90) << "too few of the samples' images were made";
  EXPECT_GT(imagesOfSeveralBlocks, 0) << "no image had a second block to walk to";
}

}  // namespace
}  // namespace addin_test
