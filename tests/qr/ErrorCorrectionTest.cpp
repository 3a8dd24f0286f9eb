// Data codewords, blocks, Reed-Solomon codewords and interleaving.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "QrTestSupport.h"
#include "qr/DataBitStream.h"
#include "qr/Encoder.h"
#include "qr/ErrorCorrection.h"
#include "qr/Tables.h"
#include "support/ComponentFacts.h"

namespace {

// The codeword polynomial, highest degree first, evaluated at x by Horner's rule.
int Evaluate(const std::vector<uint8_t>& coefficients, int x) {
  int value = 0;
  for (const uint8_t c : coefficients) value = GfMultiply(value, x) ^ c;
  return value;
}

std::vector<int> Values(const Codewords& codewords) {
  return std::vector<int>(codewords.begin(), codewords.end());
}

Codewords Encode(const std::string& text, CorrectionLevel level, int16_t& versionIndex) {
  versionIndex = ChooseVersion(level, text.size());
  return EncodeCodewords(level, text, versionIndex);
}

TEST(ErrorCorrection, AbcAtLevelMIsDataThenItsTenErrorCorrectionCodewords) {
  int16_t versionIndex = 0;
  const Codewords codewords = Encode("abc", CorrectionLevel::M, versionIndex);
  EXPECT_EQ(versionIndex, 0);
  ASSERT_EQ(codewords.size(), 26U);
  EXPECT_EQ(Values(codewords),
            (std::vector<int>{0x40, 0x36, 0x16, 0x26, 0x30, 0xEC, 0x11, 0xEC, 0x11,
                              0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x69, 0xE9,
                              0xF2, 0x4F, 0x70, 0x16, 0xA7, 0x87, 0xAB, 0xB7}));
}

TEST(ErrorCorrection, BlocksFollowTheStandardsTellingEntries) {
  using enum CorrectionLevel;
  struct Case {
    int version;
    CorrectionLevel level;
    size_t shortBlocks, shortLength, longBlocks;
    int ec, total;
  };
  const Case cases[] = {
      {1, L, 1, 19, 0, 7, 26},       {1, M, 1, 16, 0, 10, 26},      {1, Q, 1, 13, 0, 13, 26},
      {1, H, 1, 9, 0, 17, 26},       {5, L, 1, 108, 0, 26, 134},    {5, M, 2, 43, 0, 24, 134},
      {5, Q, 2, 15, 2, 18, 134},     {5, H, 2, 11, 2, 22, 134},     {10, L, 2, 68, 2, 18, 346},
      {10, M, 4, 43, 1, 26, 346},    {10, Q, 6, 19, 2, 24, 346},    {10, H, 6, 15, 2, 28, 346},
      {27, L, 8, 122, 4, 30, 1828},  {27, M, 22, 45, 3, 28, 1828},  {27, Q, 8, 23, 26, 30, 1828},
      {27, H, 12, 15, 28, 30, 1828}, {40, L, 19, 118, 6, 30, 3706}, {40, M, 18, 47, 31, 28, 3706},
      {40, Q, 34, 24, 34, 30, 3706}, {40, H, 20, 15, 61, 30, 3706},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " level " << c.level);
    const auto v = static_cast<int16_t>(c.version - 1);
    const std::vector<uint8_t> codewords(DataCapacityBits[LevelRow(c.level)][v] / 8);
    const DataBlocks blocks = SplitIntoBlocks(c.level, codewords, v);
    ASSERT_EQ(blocks.size(), c.shortBlocks + c.longBlocks);
    for (size_t j = 0; j < blocks.size(); ++j) {
      EXPECT_EQ(blocks[j].size(), c.shortLength + (j < c.shortBlocks ? 0 : 1)) << "block " << j;
    }
    // The blocks take the codewords in order, without gap or overlap.
    EXPECT_EQ(blocks.front().data(), codewords.data());
    EXPECT_EQ(blocks.back().data() + blocks.back().size(), codewords.data() + codewords.size());
    const int16_t ec = EcCodewordsPerBlock[LevelRow(c.level)][v];
    EXPECT_EQ(ec, c.ec);
    EXPECT_EQ(codewords.size() + blocks.size() * static_cast<size_t>(ec),
              static_cast<size_t>(c.total));
  }
}

TEST(ErrorCorrection, EveryCodewordPolynomialVanishesAtTheGeneratorsRoots) {
  // c(x) = d(x)·x^n + remainder is a multiple of g(x), so c(α^i) = 0 for i < n: a check that does
  // not share the division under test.
  std::mt19937 random(7);
  const int degrees[] = {7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30};
  for (const int n : degrees) {
    for (const size_t length : {size_t{1}, size_t{15}, size_t{16}, size_t{123}}) {
      std::vector<uint8_t> data(length);
      for (uint8_t& d : data) d = static_cast<uint8_t>(random());
      data[0] = 0;  // a zero lead only shifts the register
      std::vector<uint8_t> ec(static_cast<size_t>(n));
      ComputeBlockEc(MakeEcEncoder(static_cast<int16_t>(n)), data, ec);
      std::vector<uint8_t> codeword = data;
      codeword.insert(codeword.end(), ec.begin(), ec.end());
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(Evaluate(codeword, GfExp[static_cast<size_t>(i)]), 0)
            << "degree " << n << ", " << length << " data codewords, root α^" << i;
      }
    }
  }
}

// The tests' own Reed-Solomon encoder, sharing nothing with the one under test: exponent and
// logarithm tables built here from x^8 + x^4 + x^3 + x^2 + 1, the generator multiplied out from
// its roots, and the remainder by long division of the whole polynomial.
class ReferenceReedSolomon {
 public:
  ReferenceReedSolomon() {
    int x = 1;
    for (int i = 0; i < 255; ++i) {
      exp_[static_cast<size_t>(i)] = x;
      log_[static_cast<size_t>(x)] = i;
      x <<= 1;
      if (x & 0x100) x ^= 0x11D;
    }
  }

  // The remainder of data(x) · x^n divided by (x - α^0)(x - α^1)…(x - α^(n-1)), highest degree
  // first.
  std::vector<int> Remainder(const std::vector<int>& data, int n) const {
    std::vector<int> generator{1};
    for (int i = 0; i < n; ++i) {
      std::vector<int> product(generator.size() + 1, 0);
      for (size_t j = 0; j < generator.size(); ++j) {
        product[j] ^= generator[j];
        product[j + 1] ^= Multiply(generator[j], exp_[static_cast<size_t>(i)]);
      }
      generator = std::move(product);
    }
    std::vector<int> dividend = data;
    dividend.resize(data.size() + static_cast<size_t>(n), 0);
    for (size_t i = 0; i < data.size(); ++i) {
      const int factor = dividend[i];
      for (size_t j = 0; j < generator.size(); ++j) {
        dividend[i + j] ^= Multiply(generator[j], factor);
      }
    }
    return {dividend.end() - n, dividend.end()};
  }

 private:
  int Multiply(int a, int b) const {
    if (a == 0 || b == 0) return 0;
    return exp_[static_cast<size_t>((log_[static_cast<size_t>(a)] + log_[static_cast<size_t>(b)]) %
                                    255)];
  }

  std::array<int, 255> exp_{};
  std::array<int, 256> log_{};
};

// Byte-mode data codewords as the standard lays them out: mode 0100, the byte count in
// countBits, the bytes, a terminator of up to four zeros, zeros to the byte boundary, then 0xEC
// and 0x11 in turn up to the capacity.
std::vector<int> ByteModeDataCodewords(const std::string& text, int countBits, size_t capacity) {
  std::vector<int> bits;
  const auto put = [&bits](unsigned value, int width) {
    for (int b = width - 1; b >= 0; --b) bits.push_back(static_cast<int>(value >> b & 1));
  };
  put(0b0100, 4);
  put(static_cast<unsigned>(text.size()), countBits);
  for (const char c : text) put(static_cast<unsigned char>(c), 8);
  put(0, static_cast<int>(std::min<size_t>(4, capacity * 8 - bits.size())));
  while (bits.size() % 8 != 0) bits.push_back(0);
  std::vector<int> codewords;
  for (size_t i = 0; i < bits.size(); i += 8) {
    int value = 0;
    for (size_t b = 0; b < 8; ++b) value = value << 1 | bits[i + b];
    codewords.push_back(value);
  }
  for (int pad = 0xEC; codewords.size() < capacity; pad ^= 0xEC ^ 0x11) codewords.push_back(pad);
  return codewords;
}

// The data codewords dealt out to blocks of the given lengths, in order.
std::vector<std::vector<int>> CutIntoBlocks(const std::vector<int>& codewords,
                                            const std::vector<size_t>& lengths) {
  std::vector<std::vector<int>> blocks;
  auto next = codewords.begin();
  for (const size_t length : lengths) {
    blocks.emplace_back(next, next + static_cast<std::ptrdiff_t>(length));
    next += static_cast<std::ptrdiff_t>(length);
  }
  EXPECT_EQ(next, codewords.end());
  return blocks;
}

TEST(ErrorCorrection, TheTestsOwnDivisionGivesTheKnownCodewordsOfAbc) {
  const std::vector<int> data = {0x40, 0x36, 0x16, 0x26, 0x30, 0xEC, 0x11, 0xEC,
                                 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC};
  EXPECT_EQ(ByteModeDataCodewords("abc", 8, 16), data);
  EXPECT_EQ(ReferenceReedSolomon().Remainder(data, 10),
            (std::vector<int>{0x69, 0xE9, 0xF2, 0x4F, 0x70, 0x16, 0xA7, 0x87, 0xAB, 0xB7}));
}

TEST(ErrorCorrection, Version5QInterleavesColumnByColumnAcrossTheBlocks) {
  // 50 bytes at level Q need version 5: blocks of 15, 15, 16 and 16 data codewords, 18
  // error-correction codewords each.
  std::string text;
  for (int i = 0; i < 50; ++i) text += static_cast<char>(i * 37 + 1);
  int16_t versionIndex = 0;
  const Codewords codewords = Encode(text, CorrectionLevel::Q, versionIndex);
  ASSERT_EQ(versionIndex, 4);
  EXPECT_EQ(codewords.size(), 134U);
  const std::vector<int> sequence = Values(codewords);
  ASSERT_EQ(sequence.size(), 134U);

  const auto blocks = CutIntoBlocks(ByteModeDataCodewords(text, 8, 62), {15, 15, 16, 16});
  std::vector<int> expected;
  for (size_t i = 0; i < 15; ++i) {
    for (const auto& block : blocks) expected.push_back(block[i]);
  }
  expected.push_back(blocks[2][15]);  // only blocks 3 and 4 have a sixteenth codeword
  expected.push_back(blocks[3][15]);
  const ReferenceReedSolomon reference;
  std::vector<std::vector<int>> ec;
  for (const auto& block : blocks) ec.push_back(reference.Remainder(block, 18));
  for (size_t i = 0; i < 18; ++i) {
    for (const auto& block : ec) expected.push_back(block[i]);
  }
  EXPECT_EQ(sequence, expected);
}

TEST(ErrorCorrection, FullVersion40AtLevelLIsItsDataThenItsErrorCorrectionColumnByColumn) {
  const std::string text(facts::kMostBytes[0], 'U');
  int16_t versionIndex = 0;
  const Codewords codewords = Encode(text, CorrectionLevel::L, versionIndex);
  EXPECT_EQ(versionIndex, 39);
  ASSERT_EQ(codewords.size(), 3706U);
  const std::vector<int> sequence = Values(codewords);

  // 19 blocks of 118 data codewords and 6 of 119, 30 error-correction codewords each.
  std::vector<size_t> lengths(19, 118);
  lengths.resize(25, 119);
  const auto blocks = CutIntoBlocks(ByteModeDataCodewords(text, 16, 2956), lengths);
  const ReferenceReedSolomon reference;
  size_t position = 0;
  for (size_t i = 0; i < 119; ++i) {
    for (size_t j = 0; j < blocks.size(); ++j) {
      if (i == 118 && j < 19) continue;
      ASSERT_EQ(sequence[position++], blocks[j][i]) << "data codeword " << i << " of block " << j;
    }
  }
  ASSERT_EQ(position, 3706U - 750U);
  std::vector<std::vector<int>> ec;
  for (const auto& block : blocks) ec.push_back(reference.Remainder(block, 30));
  for (size_t i = 0; i < 30; ++i) {
    for (size_t j = 0; j < ec.size(); ++j) {
      ASSERT_EQ(sequence[position++], ec[j][i]) << "codeword " << i << " of block " << j;
    }
  }
}

}  // namespace
