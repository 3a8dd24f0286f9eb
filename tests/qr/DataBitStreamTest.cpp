// The data bit stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "QrTestSupport.h"
#include "qr/DataBitStream.h"
#include "qr/Tables.h"
#include "support/BitCharacters.h"

namespace {

// The stream as '0'/'1' characters, to compare with the bits written out.
std::string StreamBits(CorrectionLevel level, const std::string& text, int16_t versionIndex) {
  // The codewords are kept in a local so that the character view made of them below stays valid
  // until the bits are written out.
  const Codewords codewords = BuildDataCodewords(level, text, versionIndex);
  return BitCharacters(
      std::string_view(reinterpret_cast<const char*>(codewords.data()), codewords.size()));
}

std::string Repeat(const std::string& part, int times) {
  std::string result;
  for (int i = 0; i < times; ++i) result += part;
  return result;
}

TEST(DataBitStream, EmptyTextAtLevelLIsHeaderTerminatorAndSeventeenPads) {
  const int16_t v = ChooseVersion(CorrectionLevel::L, 0);
  ASSERT_EQ(v, 0);
  const std::string stream = StreamBits(CorrectionLevel::L, "", v);
  // Mode, count and terminator take 16 of the 152 bits. The other 136 are 17 pad bytes: eight
  // pairs and a last 11101100.
  EXPECT_EQ(stream,
            "0100"
            "00000000"
            "0000" +
                Repeat("1110110000010001", 8) + "11101100");
  EXPECT_EQ(stream.size(), 152U);
}

TEST(DataBitStream, AbcAtLevelMGivesTheKnownCodewords) {
  const int16_t v = ChooseVersion(CorrectionLevel::M, 3);
  ASSERT_EQ(v, 0);
  // The hex digits run 4 (mode), 03 (count), 61 62 63 (the text) and 0 (terminator), so each text
  // byte straddles two codewords. That fills five of the 16, and the eleven pads begin and end
  // with 0xEC.
  EXPECT_EQ(BuildDataCodewords(CorrectionLevel::M, "abc", v),
            (Codewords{0x40, 0x36, 0x16, 0x26, 0x30, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11, 0xEC, 0x11,
                       0xEC, 0x11, 0xEC}));
}

TEST(DataBitStream, CountIndicatorWidensFromVersion10) {
  // Index 8 is version 9. Text of 0xFF bytes marks where the count ends: the ones must begin at
  // bit 12 here and at bit 20 in version 10.
  const std::string nine = StreamBits(CorrectionLevel::L, std::string(230, '\xFF'), 8);
  EXPECT_EQ(nine.substr(0, 12),
            "0100"
            "11100110");
  EXPECT_EQ(nine.substr(12, 8), "11111111");

  const std::string ten = StreamBits(CorrectionLevel::L, std::string(231, '\xFF'), 9);
  EXPECT_EQ(ten.substr(0, 20),
            "0100"
            "0000000011100111");
  EXPECT_EQ(ten.substr(20, 8), "11111111");
}

TEST(DataBitStream, EveryStreamIsHeaderDataTerminatorAndAlternatingPadsToCapacity) {
  for (const CorrectionLevel level : kAllLevels) {
    for (int bytes = 0; bytes <= 2953; bytes += 41) {
      std::string text;
      // 7 is odd, so the bytes run through all 256 values before they repeat.
      for (int i = 0; i < bytes; ++i) text += static_cast<char>(i * 7);
      const std::string dataBits = BitCharacters(text);
      const int16_t v = ChooseVersion(level, text.size());
      // Longer texts would not fit either, so the next level takes over.
      if (v == kNoVersion) break;
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << bytes << " bytes");
      const std::string stream = StreamBits(level, text, v);
      ASSERT_EQ(stream.size(), DataCapacityBits[LevelRow(level)][v]);

      const size_t countBits = v < 9 ? 8 : 16;
      EXPECT_EQ(stream.substr(0, 4), "0100");
      EXPECT_EQ(std::stoul(stream.substr(4, countBits), nullptr, 2),
                static_cast<unsigned long>(bytes));
      const size_t dataEnd = 4 + countBits + dataBits.size();
      EXPECT_EQ(stream.substr(4 + countBits, dataBits.size()), dataBits);
      // The terminator is never cut short: capacity is whole bytes, while mode, count and data end
      // four bits into one. It also ends on a byte boundary, so the pads follow at once.
      EXPECT_EQ(stream.substr(dataEnd, 4), "0000");
      for (size_t at = dataEnd + 4, i = 0; at < stream.size(); at += 8, ++i) {
        EXPECT_EQ(stream.substr(at, 8), i % 2 == 0 ? "11101100" : "00010001");
      }
    }
  }
}

}  // namespace
