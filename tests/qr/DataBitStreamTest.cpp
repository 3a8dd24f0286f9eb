// Version choice and the data bit stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QrTestSupport.h"
#include "qr/DataBitStream.h"
#include "qr/Tables.h"

namespace {

std::string Repeat(const std::string& part, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += part;
  return result;
}

TEST(DataBitStream, EmptyTextAtLevelLIsHeaderTerminatorAndSeventeenPads) {
  const BitString dataBits;
  const int16_t v = ChooseVersion(0, dataBits);
  ASSERT_EQ(v, 0);
  const BitString stream = BuildDataBitStream(0, dataBits, v);
  EXPECT_EQ(stream,
            "0100"
            "00000000"
            "0000" +
                Repeat("1110110000010001", 8) + "11101100");
  EXPECT_EQ(stream.size(), 152U);
}

TEST(DataBitStream, AbcAtLevelMGivesTheKnownCodewords) {
  const BitString dataBits = ToBitString("abc");
  const int16_t v = ChooseVersion(1, dataBits);
  ASSERT_EQ(v, 0);
  EXPECT_EQ(ToCodewordValues(BuildDataBitStream(1, dataBits, v)),
            (std::vector<int>{0x40, 0x36, 0x16, 0x26, 0x30, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                              0xEC, 0x11, 0xEC, 0x11, 0xEC}));
}

TEST(DataBitStream, ChoosesTheSmallestVersionThatHoldsTextAndHeader) {
  struct Case {
    CorrectionLevel level;
    int bytes;
    int16_t versionIndex;
  };
  const Case cases[] = {
      {0, 17, 0},
      {0, 18, 1},  // version 1 at L, filled without a pad codeword
      {3, 7, 0},
      {3, 8, 1},  //
      {0, 230, 8},
      {0, 231, 9},  // the largest texts with an 8-bit count
      {1, 180, 8},
      {1, 181, 9},  //
      {2, 130, 8},
      {2, 131, 9},  //
      {3, 98, 8},
      {3, 99, 9},  //
      {0, 2953, 39},
      {0, 2954, kNoVersion},  // the largest texts of all
      {0, 2955, kNoVersion},
      {0, 2956, kNoVersion},
      {0, 2957, kNoVersion},
      {0, 5000, kNoVersion},
      {1, 2331, 39},
      {1, 2332, kNoVersion},  //
      {2, 1663, 39},
      {2, 1664, kNoVersion},  //
      {3, 1273, 39},
      {3, 1274, kNoVersion},
      {3, 1276, kNoVersion},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseVersion(c.level, BitString(8 * static_cast<size_t>(c.bytes), '1')),
              c.versionIndex)
        << "level " << c.level << ", " << c.bytes << " bytes";
  }
}

TEST(DataBitStream, CountIndicatorWidensFromVersion10) {
  const BitString nine = BuildDataBitStream(0, BitString(8 * 230, '1'), 8);
  EXPECT_EQ(nine.substr(0, 12),
            "0100"
            "11100110");
  EXPECT_EQ(nine.substr(12, 8), "11111111");

  const BitString ten = BuildDataBitStream(0, BitString(8 * 231, '1'), 9);
  EXPECT_EQ(ten.substr(0, 20),
            "0100"
            "0000000011100111");
  EXPECT_EQ(ten.substr(20, 8), "11111111");
}

TEST(DataBitStream, EveryStreamIsHeaderDataTerminatorAndAlternatingPadsToCapacity) {
  for (CorrectionLevel level = 0; level < kLevelCount; ++level) {
    for (int bytes = 0; bytes <= 2953; bytes += 41) {
      std::string text;
      for (int i = 0; i < bytes; ++i) text += static_cast<char>(i * 7);
      const BitString dataBits = ToBitString(text);
      const int16_t v = ChooseVersion(level, dataBits);
      if (v == kNoVersion) break;
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << bytes << " bytes");
      const BitString stream = BuildDataBitStream(level, dataBits, v);
      ASSERT_EQ(stream.size(), DataCapacityBits[level][v]);

      const size_t countBits = v < 9 ? 8 : 16;
      EXPECT_EQ(stream.substr(0, 4), "0100");
      EXPECT_EQ(std::stoul(stream.substr(4, countBits), nullptr, 2),
                static_cast<unsigned long>(bytes));
      const size_t dataEnd = 4 + countBits + dataBits.size();
      EXPECT_EQ(stream.substr(4 + countBits, dataBits.size()), dataBits);
      EXPECT_EQ(stream.substr(dataEnd, 4), "0000");
      for (size_t at = dataEnd + 4, i = 0; at < stream.size(); at += 8, ++i) {
        EXPECT_EQ(stream.substr(at, 8), i % 2 == 0 ? "11101100" : "00010001");
      }
    }
  }
}

}  // namespace
