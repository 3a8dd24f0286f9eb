// os::AppendUtf8: the UTF-8 bytes are written out here by hand (from the Unicode code charts), so
// that a fault in the conversion's ASCII path or its per-unit path shows as a wrong byte.
#include <gtest/gtest.h>

#include <string>

#include "os/Utf16.h"

namespace {

struct Character {
  const char* name;
  std::u16string units;  // one character: one unit, or a surrogate pair
  std::string utf8;
};

// Each width of UTF-8 at its edges, and units whose low byte alone looks like ASCII.
const Character kCharacters[] = {
    {"U+007F, the last ASCII", u"\u007F", "\x7F"},
    {"U+0080, the first of two bytes", u"\u0080", "\xC2\x80"},
    {"U+0100, low byte 00", u"\u0100", "\xC4\x80"},
    {"U+0416 Cyrillic Zhe", u"\u0416", "\xD0\x96"},
    {"U+07FF, the last of two bytes", u"\u07FF", "\xDF\xBF"},
    {"U+0800, the first of three bytes", u"\u0800", "\xE0\xA0\x80"},
    {"U+4E00, low byte 00", u"\u4E00", "\xE4\xB8\x80"},
    {"U+FFFD", u"\uFFFD", "\xEF\xBF\xBD"},
    {"U+1F600, a surrogate pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
};

TEST(AppendUtf8, AsciiOfEveryLengthAroundTheEightUnitSteps) {
  const std::string letters = "The quick brown fox jumps over 13 lazy dogs!";
  for (size_t length = 0; length <= letters.size(); ++length) {
    const std::string expected = letters.substr(0, length);
    const std::u16string text(expected.begin(), expected.end());
    std::string out = "kept:";
    EXPECT_TRUE(os::AppendUtf8(text, out, os::kRejectUnpaired));
    EXPECT_EQ(out, "kept:" + expected) << "length " << length;
  }
}

// A character at every place in and around the first two steps of eight units, in ASCII.
TEST(AppendUtf8, OneCharacterAtEveryPlaceAmongAscii) {
  const std::string before = "0123456789abcdefghij";
  for (const Character& c : kCharacters) {
    for (size_t at = 0; at <= before.size(); ++at) {
      const std::string head = before.substr(0, at);
      const std::string tail = "ABCDEFGHIJKLMNOPQ";
      std::u16string text(head.begin(), head.end());
      text += c.units;
      text.append(tail.begin(), tail.end());
      std::string out;
      EXPECT_TRUE(os::AppendUtf8(text, out, os::kRejectUnpaired));
      EXPECT_EQ(out, head + c.utf8 + tail) << c.name << " at " << at;
    }
  }
}

TEST(AppendUtf8, TextWithoutAscii) {
  std::u16string text;
  std::string expected;
  for (int repeat = 0; repeat < 3; ++repeat) {
    for (const Character& c : kCharacters) {
      text += c.units;
      expected += c.utf8;
    }
  }
  std::string out;
  EXPECT_TRUE(os::AppendUtf8(text, out, os::kReplaceUnpaired));
  EXPECT_EQ(out, expected);
}

// An unpaired surrogate, alone or where the eight-unit steps meet it, is U+FFFD or a failure
// that leaves the output as it was.
TEST(AppendUtf8, UnpairedSurrogates) {
  struct Case {
    std::u16string text;
    std::string replaced;
  };
  const Case cases[] = {
      {u"\xD800", "\xEF\xBF\xBD"},
      {u"\xDC00", "\xEF\xBF\xBD"},
      {u"abcdefg\xD83D", "abcdefg\xEF\xBF\xBD"},
      {u"abcdefg\xD83Dxyz", "abcdefg\xEF\xBF\xBDxyz"},
      {u"abcdefgh\xDE00ijklmnop", "abcdefgh\xEF\xBF\xBDijklmnop"},
      {u"\xDE00\xD83D", "\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    std::string replaced = "x";
    EXPECT_TRUE(os::AppendUtf8(c.text, replaced, os::kReplaceUnpaired));
    EXPECT_EQ(replaced, "x" + c.replaced);
    std::string rejected = "x";
    EXPECT_FALSE(os::AppendUtf8(c.text, rejected, os::kRejectUnpaired));
    EXPECT_EQ(rejected, "x");
  }
}

}  // namespace
