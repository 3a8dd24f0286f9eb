// The encoder's constant tables against the standard's values and against rules that hold across
// every version and level.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "QrTestSupport.h"
#include "qr/Tables.h"
#include "support/ComponentFacts.h"

namespace {

// The remainder of value divided by generator, both as polynomials over GF(2).
int PolynomialRemainder(int value, int generator) {
  // The degree is the position of the top set bit: 0x537 has 11 bits, so degree 10, and 0x1F25 has
  // 13, so degree 12.
  const int degree = std::bit_width(static_cast<unsigned>(generator)) - 1;
  // Long division from the highest bit a non-negative int can have. Each XOR clears the bit under
  // test and changes only lower ones, so the order must be downward; what is left is below
  // 2^degree, and 0 means the generator divides the value.
  for (int bit = 30; bit >= degree; --bit) {
    if (value >> bit & 1) value ^= generator << (bit - degree);
  }
  return value;
}

int FormatWord(int row) {
  int word = 0;
  // Entry 0 is shifted 14 times and ends as bit 14, so the row is stored with the most significant
  // bit first.
  for (int i = 0; i < 15; ++i)
    word = word << 1 | FormatInfoBits[static_cast<size_t>(row)][static_cast<size_t>(i)];
  return word;
}

// The stored bits back in word order: entry 6m + f is bit 3f + m.
int VersionWord(int row) {
  int word = 0;
  for (int m = 0; m < 3; ++m) {
    // For example entry 4 (m = 0, f = 4) is bit 12, entry 6 (m = 1, f = 0) is bit 1 and entry 17
    // is bit 17.
    for (int f = 0; f < 6; ++f)
      word |= VersionInfoBits[static_cast<size_t>(row)][static_cast<size_t>(6 * m + f)]
              << (3 * f + m);
  }
  return word;
}

std::vector<int> AlignmentRow(int versionIndex) {
  std::vector<int> row;
  for (const int16_t c : AlignmentCentres[static_cast<size_t>(versionIndex)]) {
    // A zero ends a row that is shorter than the table is wide. The -1 of version 1 is not a
    // terminator and comes back as an element.
    if (c == 0) break;
    row.push_back(c);
  }
  return row;
}

TEST(Tables, DataCapacityMatchesTheStandardsTellingEntries) {
  struct Row {
    int version;
    int l, m, q, h;
  };
  // Capacities are in bits: 152 is 19 codewords. Versions 9 and 10 lie on either side of the
  // change from an 8-bit to a 16-bit byte count.
  const Row rows[] = {
      {1, 152, 128, 104, 72},      {2, 272, 224, 176, 128},       {9, 1856, 1456, 1056, 800},
      {10, 2192, 1728, 1232, 976}, {27, 11744, 9024, 6464, 5024}, {40, 23648, 18672, 13328, 10208},
  };
  for (const Row& row : rows) {
    const auto v = static_cast<size_t>(row.version - 1);
    EXPECT_EQ(DataCapacityBits[0][v], row.l) << "version " << row.version;
    EXPECT_EQ(DataCapacityBits[1][v], row.m) << "version " << row.version;
    EXPECT_EQ(DataCapacityBits[2][v], row.q) << "version " << row.version;
    EXPECT_EQ(DataCapacityBits[3][v], row.h) << "version " << row.version;
  }
}

TEST(Tables, CapacitiesGrowAlongEachRowByAtLeast48Bits) {
  // The version choice relies on this gap to make room for the 20-bit header in one step.
  for (int level = 0; level < kLevelCount; ++level) {
    for (int v = 1; v < kVersionCount; ++v) {
      EXPECT_GE(DataCapacityBits[level][v] - DataCapacityBits[level][v - 1], 48)
          << "level " << level << " version " << v + 1;
    }
    // Capacities are whole codewords, so the division by 8 in the codeword totals test loses
    // nothing.
    for (int v = 0; v < kVersionCount; ++v) EXPECT_EQ(DataCapacityBits[level][v] % 8, 0);
  }
  // From version 6 to 7 at level H the gap is exactly 48, so the bound above cannot be raised.
  EXPECT_EQ(DataCapacityBits[3][6] - DataCapacityBits[3][5], 48);
}

TEST(Tables, TotalCodewordsMatchTheStandard) {
  // Total codewords per version, ISO/IEC 18004 table 1.
  const int totals[kVersionCount] = {26,   44,   70,   100,  134,  172,  196,  242,  292,  346,
                                     404,  466,  532,  581,  655,  733,  815,  901,  991,  1085,
                                     1156, 1258, 1364, 1474, 1588, 1706, 1828, 1921, 2051, 2185,
                                     2323, 2465, 2611, 2761, 2876, 3034, 3196, 3362, 3532, 3706};
  for (int v = 0; v < kVersionCount; ++v) {
    EXPECT_EQ(TotalCodewords(static_cast<int16_t>(v)), totals[v]) << "version " << v + 1;
    for (int level = 0; level < kLevelCount; ++level) {
      // Data and error correction codewords together fill the symbol: version 1 at L has 152 / 8 =
      // 19 data codewords, which leaves 7 of its 26 for correction.
      EXPECT_EQ(
          DataCapacityBits[level][v] / 8 + BlockCounts[level][v] * EcCodewordsPerBlock[level][v],
          totals[v])
          << "level " << level << " version " << v + 1;
    }
  }
}

TEST(Tables, GaloisFieldTablesAreInverseAndFollowThePrimitivePolynomial) {
  // Doubling 128 gives 256, which leaves the field and is reduced by XOR with 285 (0x11D) to 29;
  // 58 is the plain double of that.
  const int firstPowers[] = {1, 2, 4, 8, 16, 32, 64, 128, 29, 58};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(GfExp[static_cast<size_t>(i)], firstPowers[i]);
  EXPECT_EQ(GfExp[255], 1);
  // Zero is no power of α, so its logarithm is the marker -1. Code that multiplies through
  // logarithms has to handle zero first.
  EXPECT_EQ(GfLog[0], -1);
  EXPECT_EQ(GfLog[1], 0);

  std::set<int> seen;
  for (int i = 1; i < 256; ++i)
    EXPECT_EQ(GfExp[static_cast<size_t>(i)], GfMultiply(GfExp[static_cast<size_t>(i - 1)], 2));
  // This stops at 254 because the powers repeat from 255 on: GfExp is 1 at both 0 and 255, and the
  // logarithm of 1 must be the smaller exponent.
  for (int i = 0; i < 255; ++i) {
    seen.insert(GfExp[static_cast<size_t>(i)]);
    EXPECT_EQ(GfLog[static_cast<size_t>(GfExp[static_cast<size_t>(i)])], i);
  }
  EXPECT_EQ(seen.size(), 255U) << "α must generate every non-zero element";
}

TEST(Tables, EveryGeneratorRowIsTheProductOfItsRootFactors) {
  const int degrees[] = {7, 10, 13, 15, 16, 17, 18, 20, 22, 24, 26, 28, 30};
  for (int r = 0; r < 13; ++r) {
    const auto& row = GeneratorPolynomials[static_cast<size_t>(r)];
    const int n = degrees[r];
    // Entry 0 holds the degree and the n entries after it the coefficients, so the reads below
    // make sense only if this agrees.
    ASSERT_EQ(row[0], n);
    // (x - α^0)(x - α^1)...(x - α^(n-1)), highest degree first.
    std::vector<int> product = {1};
    // Multiplies by one factor per pass; subtraction in this field is XOR. The coefficients are
    // updated from the last to the first, so that product[j - 1] is still the old value. The first
    // two passes give {1, 1} and then {1, 3, 2}.
    for (int i = 0; i < n; ++i) {
      product.push_back(0);
      for (size_t j = product.size() - 1; j > 0; --j)
        product[j] ^= GfMultiply(product[j - 1], GfExp[static_cast<size_t>(i)]);
    }
    // The leading coefficient is always 1 and is not stored. The others are stored as exponents of
    // α, hence the lookup in GfExp and the need for each to be non-zero.
    for (int j = 1; j <= n; ++j) {
      ASSERT_NE(product[static_cast<size_t>(j)], 0);
      EXPECT_EQ(GfExp[static_cast<size_t>(row[static_cast<size_t>(j)])],
                product[static_cast<size_t>(j)])
          << "degree " << n << " coefficient " << j;
    }
    for (int j = n + 1; j < 31; ++j) EXPECT_EQ(row[static_cast<size_t>(j)], 0);
  }
  const std::vector<int16_t> degree7(GeneratorPolynomials[0].begin() + 1,
                                     GeneratorPolynomials[0].begin() + 8);
  EXPECT_EQ(degree7, (std::vector<int16_t>{87, 229, 146, 149, 238, 102, 21}));
}

TEST(Tables, EveryErrorCorrectionCountHasAGeneratorRow) {
  for (int level = 0; level < kLevelCount; ++level) {
    for (int v = 0; v < kVersionCount; ++v) {
      const auto* row = FindGeneratorPolynomial(EcCodewordsPerBlock[level][v]);
      ASSERT_NE(row, nullptr) << "level " << level << " version " << v + 1;
      EXPECT_EQ((*row)[0], EcCodewordsPerBlock[level][v]);
    }
  }
  // No generator of degree 8 is in the table, and an unknown degree must give null, not a
  // neighbouring row.
  EXPECT_EQ(FindGeneratorPolynomial(8), nullptr);
}

TEST(Tables, SymbolSizesGrowByFourFrom21) {
  for (int v = 0; v < kVersionCount; ++v)
    EXPECT_EQ(SymbolSizes[static_cast<size_t>(v)], 21 + 4 * v);
  EXPECT_EQ(SymbolSizes[39], 177);
}

TEST(Tables, AlignmentCentresMatchTheStandard) {
  EXPECT_EQ(AlignmentRow(0), (std::vector<int>{-1}));
  // Versions 2 to 6 store only the far centre, at side - 7: 18 for version 2 and 34 for version 6.
  // The coordinate 6 is stored from version 7 on.
  for (int version = 2; version <= 6; ++version) {
    EXPECT_EQ(AlignmentRow(version - 1), (std::vector<int>{4 * version + 10}));
  }
  EXPECT_EQ(AlignmentRow(6), (std::vector<int>{6, 22, 38}));
  EXPECT_EQ(AlignmentRow(13), (std::vector<int>{6, 26, 46, 66}));
  EXPECT_EQ(AlignmentRow(20), (std::vector<int>{6, 28, 50, 72, 94}));
  EXPECT_EQ(AlignmentRow(31), (std::vector<int>{6, 34, 60, 86, 112, 138}));
  EXPECT_EQ(AlignmentRow(35), (std::vector<int>{6, 24, 50, 76, 102, 128, 154}));
  EXPECT_EQ(AlignmentRow(39), (std::vector<int>{6, 30, 58, 86, 114, 142, 170}));

  for (int v = 6; v < kVersionCount; ++v) {
    const std::vector<int> row = AlignmentRow(v);
    const int version = v + 1;
    // Version 7 has 3 centres, version 14 has 4 and version 40 has 7. The checks below index from
    // both ends and need at least two entries.
    ASSERT_EQ(row.size(), static_cast<size_t>(version / 7 + 2)) << "version " << version;
    EXPECT_EQ(row.front(), 6);
    EXPECT_EQ(row.back(), SymbolSizes[static_cast<size_t>(v)] - 7);
    // Evenly spaced by an even step; only the gap after 6 may differ.
    for (size_t i = 2; i + 1 < row.size(); ++i) EXPECT_EQ(row[i + 1] - row[i], row[2] - row[1]);
    // With three centres, as in version 7, the loop above has no pair to compare, so the last gap
    // is checked here by itself.
    EXPECT_EQ((row.back() - row[row.size() - 2]) % 2, 0);
  }
}

TEST(Tables, VersionInformationWordsAreTheStandardsBchCodewords) {
  EXPECT_EQ(VersionWord(0), 0x07C94);
  EXPECT_EQ(VersionWord(1), 0x085BC);
  // VersionWord undoes the storage order, so the raw order is also pinned here, entry by entry.
  std::string stored;
  for (const uint8_t bit : VersionInfoBits[0]) stored += static_cast<char>('0' + bit);
  EXPECT_EQ(stored, "000010011110100110");
  stored.clear();
  for (const uint8_t bit : VersionInfoBits[1]) stored += static_cast<char>('0' + bit);
  EXPECT_EQ(stored, "010001011100111000");

  for (int row = 0; row < 34; ++row) {
    const int word = VersionWord(row);
    // The version number itself is the top six bits: 0x07C94 >> 12 is 7. Rows start at version 7,
    // the first that carries this information.
    EXPECT_EQ(word >> 12, row + 7);
    EXPECT_EQ(PolynomialRemainder(word, 0x1F25), 0) << "version " << row + 7;
    // The (18, 6) code corrects three errors: any two words differ in at least 8 bits.
    for (int other = 0; other < row; ++other) {
      EXPECT_GE(std::popcount(static_cast<unsigned>(word ^ VersionWord(other))), 8);
    }
  }
}

TEST(Tables, FormatInformationWordsAreTheStandardsBchCodewords) {
  EXPECT_EQ(FormatWord(0 * 8 + 0), 0x77C4);
  // Level M with mask 0 has five zero data bits, so its codeword is zero and the stored word is
  // the XOR pattern alone.
  EXPECT_EQ(FormatWord(1 * 8 + 0), 0x5412);
  EXPECT_EQ(FormatWord(3 * 8 + 7), 0x083B);

  // The level indicators do not follow the table's order L, M, Q, H, so they are mapped here.
  const int indicators[kLevelCount] = {0b01, 0b00, 0b11, 0b10};
  for (int row = 0; row < 32; ++row) {
    // The pattern must come off before the data bits or the remainder are read. For row 31, 0x083B
    // ^ 0x5412 is 0x5C29, whose top five bits are 23, that is 2 << 3 | 7. The distance check below
    // can skip this, since the pattern cancels between two words.
    const int unmasked = FormatWord(row) ^ 0x5412;
    EXPECT_EQ(unmasked >> 10, indicators[row / 8] << 3 | row % 8) << "row " << row;
    EXPECT_EQ(PolynomialRemainder(unmasked, 0x537), 0) << "row " << row;
    // The (15, 5) code corrects three errors: any two words differ in at least 7 bits.
    for (int other = 0; other < row; ++other) {
      EXPECT_GE(std::popcount(static_cast<unsigned>(FormatWord(row) ^ FormatWord(other))), 7);
    }
  }
}

TEST(Tables, ChooseVersionTakesTheSmallestVersionThatHoldsTextAndHeader) {
  using enum CorrectionLevel;
  struct Case {
    CorrectionLevel level;
    size_t bytes;
    int16_t versionIndex;
  };
  using facts::kMostBytes;
  using facts::kMostBytesInVersion9;
  // At level L, 17 bytes take 4 + 8 + 136 = 148 of version 1's 152 bits, and 18 bytes would take
  // 156. The 2956 bytes at L and 1276 at H fill version 40 exactly by themselves, so they fail
  // only because the header is counted too.
  const Case cases[] = {
      {L, 17, 0},
      {L, 18, 1},  // version 1 at L, filled without a pad codeword
      {H, 7, 0},
      {H, 8, 1},  //
      {L, kMostBytesInVersion9[0], 8},
      {L, kMostBytesInVersion9[0] + 1, 9},  // the largest texts with an 8-bit count
      {M, kMostBytesInVersion9[1], 8},
      {M, kMostBytesInVersion9[1] + 1, 9},  //
      {Q, kMostBytesInVersion9[2], 8},
      {Q, kMostBytesInVersion9[2] + 1, 9},  //
      {H, kMostBytesInVersion9[3], 8},
      {H, kMostBytesInVersion9[3] + 1, 9},  //
      {L, kMostBytes[0], 39},
      {L, kMostBytes[0] + 1, kNoVersion},  // the largest texts of all
      {L, 2955, kNoVersion},
      {L, 2956, kNoVersion},
      {L, 2957, kNoVersion},
      {L, 5000, kNoVersion},
      {M, kMostBytes[1], 39},
      {M, kMostBytes[1] + 1, kNoVersion},  //
      {Q, kMostBytes[2], 39},
      {Q, kMostBytes[2] + 1, kNoVersion},  //
      {H, kMostBytes[3], 39},
      {H, kMostBytes[3] + 1, kNoVersion},
      {H, 1276, kNoVersion},
      // Byte counts whose bit count passes 2^32: on a 32-bit target they once wrapped round to
      // a few bits and chose a small version.
      {L, size_t{1} << 29, kNoVersion},
      {L, (size_t{1} << 29) + 1, kNoVersion},
      {L, (size_t{1} << 29) + 18, kNoVersion},
      {H, (size_t{1} << 29) + kMostBytes[3], kNoVersion},
      {L, (size_t{1} << 30) + 100, kNoVersion},
      {M, SIZE_MAX / 8 + 1, kNoVersion},
      {Q, SIZE_MAX, kNoVersion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseVersion(c.level, c.bytes), c.versionIndex)
        << "level " << c.level << ", " << c.bytes << " bytes";
  }
}

}  // namespace
