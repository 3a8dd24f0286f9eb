// The GenerateQRCode method as the platform calls it: arguments, result, file copy and the
// reported errors in both languages.
#include <lodepng.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "AddinTest.h"
#include "ReadFile.h"
#include "support/BitCharacters.h"

namespace addin_test {
namespace {

using hostsim::HostValue;

// The largest symbol's byte capacity at levels L and H.
constexpr size_t kMostBytesAtL = facts::kMostBytes[0];
constexpr size_t kMostBytesAtH = facts::kMostBytes[3];

struct Image {
  unsigned side = 0;
  std::vector<unsigned char> rgba;
  bool Dark(unsigned x, unsigned y) const { return rgba[(y * side + x) * 4] == 0; }
};

Image Decode(const std::vector<uint8_t>& png) {
  Image image;
  unsigned width = 0, height = 0;
  const unsigned error = lodepng::decode(image.rgba, width, height, png);
  EXPECT_EQ(error, 0u) << lodepng_error_text(error);
  EXPECT_EQ(width, height);
  image.side = error == 0 ? width : 0;
  return image;
}

class GenerateTest : public HostTest {
 protected:
  std::vector<uint8_t> Generate(std::span<HostValue> args) {
    const auto call = addin.GenerateQRCode(args);
    EXPECT_TRUE(call.ok);
    EXPECT_EQ(call.result.Tag(), HostValue::kBlob);
    EXPECT_TRUE(connection.Reports().empty()) << Descriptions(connection).front();
    return TakePng(call);
  }
  std::vector<uint8_t> Generate(const std::u16string& text, int32_t level, int32_t size) {
    HostValue args[] = {HostValue::Text(text.c_str()), HostValue::Integer(level),
                        HostValue::Integer(size)};
    return Generate(args);
  }
};

TEST_F(GenerateTest, ResultIsAPngOfTheSymbolWithItsQuietZone) {
  const auto png = Generate(u"A", 0, 100);
  const Image image = Decode(png);
  ASSERT_EQ(image.side, 87u);  // version 1: 21 modules and 4 each side, 3 px each

  for (size_t i = 0; i < image.rgba.size(); i += 4) {
    const unsigned char grey = image.rgba[i];
    ASSERT_TRUE(grey == 0 || grey == 255);
    ASSERT_EQ(image.rgba[i + 1], grey);
    ASSERT_EQ(image.rgba[i + 2], grey);
    ASSERT_EQ(image.rgba[i + 3], 255);
  }
  for (unsigned i = 0; i < image.side; ++i) {
    for (unsigned q = 0; q < 12; ++q) {
      ASSERT_FALSE(image.Dark(i, q) || image.Dark(q, i) || image.Dark(i, image.side - 1 - q) ||
                   image.Dark(image.side - 1 - q, i))
          << "quiet zone at " << i << ", " << q;
    }
  }
  // Finder patterns in three corners, their centres 3 modules in; none bottom right.
  const unsigned near = 12 + 3 * 3 + 1, far = 87 - 12 - 3 * 3 - 2;
  EXPECT_TRUE(image.Dark(near, near));
  EXPECT_TRUE(image.Dark(far, near));
  EXPECT_TRUE(image.Dark(near, far));
  EXPECT_FALSE(image.Dark(12 + 3, 12 + 3)) << "the light ring of the top-left finder";
}

TEST_F(GenerateTest, ImageSideFollowsTheSymbolAndTheRequestedSize) {
  struct Case {
    std::u16string text;
    int32_t level;
    int32_t size;
    unsigned side;
  } cases[] = {
      {u"A", 0, 100, 87},
      {u"A", 0, 29, 29},
      {u"A", 0, 57, 29},
      {u"A", 0, 58, 58},
      {u"", 0, 29, 29},
      // Each level's last version-1 length, then one byte more: version 2, 33 + 8 modules.
      {std::u16string(17, u'a'), 0, 100, 87},
      {std::u16string(18, u'a'), 0, 100, 99},
      {std::u16string(14, u'a'), 1, 100, 87},
      {std::u16string(15, u'a'), 1, 100, 99},
      {std::u16string(11, u'a'), 2, 100, 87},
      {std::u16string(12, u'a'), 2, 100, 99},
      {std::u16string(7, u'a'), 3, 100, 87},
      {std::u16string(8, u'a'), 3, 100, 99},
      // Six letters but twelve UTF-8 bytes: more than version 1 holds at level H.
      {u"Привет", 3, 100, 99},
      // Version 40: 177 + 8 modules.
      {std::u16string(kMostBytesAtL, u'a'), 0, 185, 185},
      {std::u16string(kMostBytesAtH, u'a'), 3, 185, 185},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.text.size() << " units \"" << hostsim::ToUtf8(c.text)
                                    << "\", level " << c.level << ", size " << c.size);
    EXPECT_EQ(Decode(Generate(c.text, c.level, c.size)).side, c.side);
  }
}

// Different ways of passing the same request make the same PNG.
TEST_F(GenerateTest, EquivalentArgumentsMakeTheSamePng) {
  static const std::string bitsOfA = "01000001";
  static const std::string bitsOfCyrillic = BitCharacters("Привет");
  static const std::string bitsOfEmoji = BitCharacters("\xF0\x9F\x98\x80");
  static const std::string bitsOfLoneSurrogate = BitCharacters(
      "a\xEF\xBF\xBD"
      "b");  // U+FFFD
  HostValue levelWithHighBytes = HostValue::Integer(0);
  std::fill_n(levelWithHighBytes.Bytes().begin() + 4, 4, 0xFF);

  struct Case {
    const char* what;
    std::u16string reference;
    std::vector<HostValue> args;
  } cases[] = {
      {"8-bit text of bits",
       u"A",
       {HostValue::NarrowText(bitsOfA.c_str()), HostValue::Integer(0), HostValue::Integer(100)}},
      {"integers of tag 2",
       u"A",
       {HostValue::Text(u"A"), HostValue::Integer(0, HostValue::kInt16),
        HostValue::Integer(100, HostValue::kInt16)}},
      {"only the first four bytes of an integer count",
       u"A",
       {HostValue::Text(u"A"), levelWithHighBytes, HostValue::Integer(100)}},
      {"a fourth argument",
       u"A",
       {HostValue::Text(u"A"), HostValue::Integer(0), HostValue::Integer(100),
        HostValue::Integer(7)}},
      {"Cyrillic as UTF-8",
       u"Привет",
       {HostValue::NarrowText(bitsOfCyrillic.c_str()), HostValue::Integer(0),
        HostValue::Integer(100)}},
      {"a surrogate pair as four UTF-8 bytes",
       u"\U0001F600",
       {HostValue::NarrowText(bitsOfEmoji.c_str()), HostValue::Integer(0),
        HostValue::Integer(100)}},
      {"a lone surrogate as U+FFFD",
       u"a\xD800"
       u"b",
       {HostValue::NarrowText(bitsOfLoneSurrogate.c_str()), HostValue::Integer(0),
        HostValue::Integer(100)}},
      {"empty 8-bit text",
       u"",
       {HostValue::NarrowText(""), HostValue::Integer(0), HostValue::Integer(100)}},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto reference = Generate(c.reference, 0, 100);
    ASSERT_FALSE(reference.empty());
    EXPECT_EQ(Generate(c.args), reference);
  }
}

// Requests beyond the largest image the pipeline makes get the largest image, up to the largest
// size a host can pass: no size computed from it may wrap, on 32 bits either.
TEST_F(GenerateTest, HugeSizesAreCappedAtTheLargestImage) {
  for (const int32_t size : {40000, 65636, INT32_MAX}) {
    SCOPED_TRACE(size);
    const auto png = Generate(u"A", 0, size);
    const auto dimensions = hostsim::PngDimensions(png);
    ASSERT_TRUE(dimensions.has_value());
    EXPECT_EQ((*dimensions)[0], 32741u);  // 1129 px for each of 29 modules
    EXPECT_EQ((*dimensions)[1], 32741u);
  }
}

TEST_F(GenerateTest, TheFileHoldsTheReturnedBytes) {
  const ScratchDirectory directory;
  const auto path = directory / "qr.png";
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));

  const auto first = Generate(u"first", 1, 120);
  EXPECT_EQ(ReadFile(path), first);
  // The name stays for the next call, which replaces the file.
  const auto second = Generate(u"second text", 2, 200);
  EXPECT_NE(first, second);
  EXPECT_EQ(ReadFile(path), second);
}

TEST_F(GenerateTest, AFileThatCannotBeWrittenIsNoError) {
  const ScratchDirectory directory;
  const auto path = directory / "no such directory" / "qr.png";
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  EXPECT_FALSE(Generate(u"A", 0, 100).empty());
  EXPECT_TRUE(std::filesystem::is_empty(directory.Path())) << "a folder or file was made";
}

// The file name reaches the file system exactly (UTF-8 on Linux, UTF-16 on Windows), whatever
// locale the host applied.
TEST_F(GenerateTest, ACyrillicFileNameWhateverTheAppliedLocale) {
  const ScratchDirectory directory;
  const auto path = directory / std::filesystem::path(u8"Код товара.png");
  ASSERT_TRUE(addin.SetFileName(HostPath(path)));
  for (const char16_t* locale : {u"C", u"ru_RU.UTF-8", u"Russian_Russia.1251"}) {
    SCOPED_TRACE(hostsim::ToUtf8(locale));
    addin.ApplyLocale(locale);
    const auto png = Generate(hostsim::FromUtf8(hostsim::ToUtf8(locale)), 0, 100);
    EXPECT_EQ(ReadFile(path), png);
  }
}

TEST_F(GenerateTest, ALaterSuccessClearsTheLastFailure) {
  const std::u16string tooLong(kMostBytesAtL + 1, u'a');
  EXPECT_FALSE(addin.GenerateQRCode(tooLong, 0, 200).ok);
  EXPECT_EQ(Descriptions(connection), std::vector<std::string>{kTooLong.english});
  connection.Clear();
  EXPECT_FALSE(Generate(u"A", 0, 100).empty());
  EXPECT_FALSE(addin.GenerateQRCode(u"A", 0, 28).ok);
  EXPECT_EQ(Descriptions(connection), std::vector<std::string>{kTooSmall.english});
}

// Texts whose UTF-8 bytes number about 2^29: counted in bits, they pass 2^32, which a 32-bit
// target's sizes cannot hold. Each is too long, at every level, never a small symbol made from a
// wrapped count (a 32-bit host holds such a text in about 360 MB). One buffer serves all three.
TEST_F(GenerateTest, TextsOfAboutTwoToThe29BytesAreTooLong) {
  constexpr size_t kTwoTo29 = size_t{1} << 29;
  constexpr char16_t kThreeBytes = u'\u4E00';  // 3 bytes of UTF-8
  constexpr char16_t kTwoBytes = u'\u0416';    // 2 bytes of UTF-8
  // 2^29 + 2953 bytes (the most at level L): 178,957,955 three-byte characters.
  std::u16string text((kTwoTo29 + kMostBytesAtL) / 3, kThreeBytes);
  ASSERT_EQ(text.size() * 3, kTwoTo29 + kMostBytesAtL);
  const auto expectTooLong = [this, &text](const char* what) {
    SCOPED_TRACE(what);
    for (const int32_t level : {0, 3}) {
      connection.Clear();
      EXPECT_FALSE(addin
                       .GenerateQRCode(HostValue::Text(text.c_str()), HostValue::Integer(level),
                                       HostValue::Integer(200))
                       .ok);
      EXPECT_EQ(Descriptions(connection), std::vector<std::string>{kTooLong.english});
    }
  };
  expectTooLong("2^29 + 2953 bytes");
  // 2^29 + 1 bytes: 178,956,971 three-byte characters.
  const size_t justOver = (kTwoTo29 + 1) / 3;
  text[justOver] = u'\0';
  expectTooLong("2^29 + 1 bytes");
  // 2^29 bytes: one three-byte character fewer, and a two-byte one.
  text[justOver - 1] = kTwoBytes;
  expectTooLong("2^29 bytes");
}

TEST_F(GenerateTest, NoResultMemoryFailsWithoutAReport) {
  HostValue args[] = {HostValue::Text(u"A"), HostValue::Integer(0), HostValue::Integer(100)};
  memory.RefuseAll(true);
  const auto refused = addin.GenerateQRCode(args);
  memory.RefuseAll(false);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.result, HostValue());
  EXPECT_FALSE(memory.Requests().empty());

  hostsim::Component bare(TheModule());
  bare.AcceptConnection(connection.Interface());
  const auto withoutManager = bare.GenerateQRCode(args);
  EXPECT_FALSE(withoutManager.ok);
  EXPECT_EQ(withoutManager.result, HostValue());
  EXPECT_TRUE(connection.Reports().empty());
}

TEST_F(GenerateTest, WithoutAConnectionFailuresGoUnreported) {
  hostsim::Component bare(TheModule());
  bare.AcceptMemoryManager(memory.Interface());
  EXPECT_FALSE(bare.GenerateQRCode(u"A", 4, 100).ok);
  EXPECT_FALSE(bare.GenerateQRCode(u"A", 0, 0).ok);
  EXPECT_TRUE(Generate(u"A", 0, 100).size() > 0);
  EXPECT_TRUE(connection.Reports().empty());
}

// Every refusal, in the order the arguments are checked, with its report or none.
class FailureTest : public HostTest,
                    public testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(FailureTest, ReportsItsMessageInTheThreadLanguage) {
  const auto [locale, russian] = GetParam();
  hostsim::ScopedMessageLanguage language(locale);
  ASSERT_TRUE(language.Applied()) << locale << " is not installed";

  static const std::u16string tooLongAtL(kMostBytesAtL + 1, u'a');
  static const std::u16string tooLongAtH(kMostBytesAtH + 1, u'a');
  const auto text = HostValue::Text(u"A");
  const auto level = HostValue::Integer(0);
  const auto size = HostValue::Integer(100);
  auto integer = [](int32_t value) { return HostValue::Integer(value); };
  auto tagged = [](uint16_t tag) { return HostValue::Integer(0, tag); };

  struct Case {
    const char* what;
    std::vector<HostValue> args;
    std::optional<Message> report;
    int32_t method = 0;
    std::optional<int32_t> count = std::nullopt;
    bool noArray = false;
  } cases[] = {
      {"method 1", {text, level, size}, std::nullopt, 1},
      {"two arguments", {text, level}, std::nullopt},
      {"count 0", {text, level, size}, std::nullopt, 0, 0},
      {"no argument array", {}, std::nullopt, 0, 3, true},
      {"text of tag 3", {integer(65), level, size}, std::nullopt},
      {"null text", {HostValue::Text(nullptr), level, size}, std::nullopt},
      {"null 8-bit text", {HostValue::NarrowText(nullptr), level, size}, std::nullopt},
      {"7 bits", {HostValue::NarrowText("0100000"), level, size}, std::nullopt},
      {"9 bits", {HostValue::NarrowText("010000010"), level, size}, std::nullopt},
      {"not bits", {HostValue::NarrowText("0100000A"), level, size}, std::nullopt},
      {"bad text before a bad level", {tagged(0), integer(9), size}, std::nullopt},
      {"level of tag 22", {text, HostValue::Text(u"0"), size}, kLevelType},
      {"level of tag 8", {text, HostValue::NarrowText("0"), size}, kLevelType},
      {"empty level", {text, tagged(HostValue::kEmpty), size}, kLevelType},
      {"level 4", {text, integer(4), size}, kLevelRange},
      {"level -1", {text, integer(-1), size}, kLevelRange},
      {"level 65536", {text, integer(65536), size}, kLevelRange},
      {"bad level before a bad size", {text, integer(9), integer(0)}, kLevelRange},
      {"size of tag 8", {text, level, HostValue::NarrowText("100")}, kSizeType},
      {"size of tag 22", {text, level, HostValue::Text(u"100")}, kSizeType},
      {"size 0", {text, level, integer(0)}, kSizeRange},
      {"size -100", {text, level, integer(-100)}, kSizeRange},
      {"bad size before a long text",
       {HostValue::Text(tooLongAtL.c_str()), level, integer(0)},
       kSizeRange},
      {"size 28 for 29 modules", {text, level, integer(28)}, kTooSmall},
      {"too long at level L", {HostValue::Text(tooLongAtL.c_str()), level, size}, kTooLong},
      {"too long at level H", {HostValue::Text(tooLongAtH.c_str()), integer(3), size}, kTooLong},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    connection.Clear();
    const HostValue untouched = HostValue::Integer(0x5A5A5A5A, 99);
    HostValue result = untouched;
    EXPECT_FALSE(addin.InvokeFunction(c.method, &result, c.noArray ? nullptr : c.args.data(),
                                      c.count.value_or(static_cast<int32_t>(c.args.size()))));
    EXPECT_EQ(result, untouched);
    if (!c.report) {
      EXPECT_TRUE(connection.Reports().empty()) << Descriptions(connection).front();
      continue;
    }
    ASSERT_EQ(connection.Reports().size(), 1u);
    const auto& report = connection.Reports().front();
    EXPECT_EQ(report.code, facts::kErrorCode);
    EXPECT_EQ(report.status, facts::kErrorStatus);
    EXPECT_EQ(report.source, facts::kErrorSource);
    EXPECT_EQ(hostsim::ToUtf8(report.description), russian ? c.report->russian : c.report->english);
  }
}

INSTANTIATE_TEST_SUITE_P(Languages, FailureTest,
                         testing::Values(std::pair{"en_US", false}, std::pair{"ru_RU", true}),
                         [](const auto& test) { return std::string(test.param.first); });

// Only the thread's primary language counts; the locale given to the object does not. Every row
// runs: scripts/setup.sh makes every locale here, and a missing one fails, unless the person
// running the tests on another machine asks for its rows to be skipped
// (LUMVARO_MISSING_LOCALES=skip).
class MessageLanguageTest : public HostTest,
                            public testing::WithParamInterface<std::pair<const char*, bool>> {};

TEST_P(MessageLanguageTest, FollowsTheThreadLocale) {
  const auto [locale, russian] = GetParam();
  hostsim::ScopedMessageLanguage language(locale);
  if (!language.Applied()) {
    const char* missing = std::getenv("LUMVARO_MISSING_LOCALES");
    if (missing != nullptr && std::string_view(missing) == "skip") {
      GTEST_SKIP() << locale << " is not installed";
    }
    FAIL() << locale << " is not installed: scripts/setup.sh makes it";
  }
  for (const char16_t* applied : {u"", u"ru_RU.UTF-8", u"en_US.UTF-8", u"Russian_Russia.1251"}) {
    SCOPED_TRACE(hostsim::ToUtf8(applied));
    addin.ApplyLocale(applied);
    connection.Clear();
    EXPECT_FALSE(addin.GenerateQRCode(u"A", 4, 100).ok);
    EXPECT_EQ(Descriptions(connection),
              std::vector<std::string>{russian ? kLevelRange.russian : kLevelRange.english});
  }
  addin.ApplyLocale(u"C");
}

// Each locale and whether its language is Russian. Windows gives Russian of Ukraine no locale
// number of its own (LocaleNameToLCID says 0x1000, "custom"), so no thread can have it there.
const std::pair<const char*, bool> kMessageLanguages[] = {
    {"ru_RU", true},  {"ru_MD", true},  {"en_US", false},
    {"en_GB", false}, {"de_DE", false}, {"uk_UA", false},
#if !defined(_WIN32)
    {"ru_UA", true},
#endif
};

INSTANTIATE_TEST_SUITE_P(Locales, MessageLanguageTest, testing::ValuesIn(kMessageLanguages),
                         [](const auto& test) { return std::string(test.param.first); });

// The largest image of the largest symbol on eight threads at the same moment, each with its own
// component and host: a call holds a few megabytes, not the image, so that even a 32-bit process
// makes them all, and every thread gets the same bytes as one call alone.
TEST(LargestImages, EightThreadsAtOnce) {
  std::u16string text;
  for (size_t i = 0; i < kMostBytesAtL; ++i)
    text.push_back(static_cast<char16_t>(u'!' + i * 7 % 90));
  const auto generate = [&text] {
    hostsim::RecordingMemory memory;
    hostsim::RecordingConnection connection;
    hostsim::Component addin(TheModule());
    addin.Connect(connection, memory);
    HostValue args[] = {HostValue::Text(text.c_str()), HostValue::Integer(0),
                        HostValue::Integer(32767)};
    const auto call = addin.GenerateQRCode(args);
    std::vector<uint8_t> png;
    if (call.ok && call.result.Tag() == HostValue::kBlob) {
      png = memory.TakeBytes(call.result.Pointer(), call.result.Length());
    }
    EXPECT_TRUE(connection.Reports().empty());
    EXPECT_EQ(memory.Outstanding(), 0u);
    return png;
  };
  const std::vector<uint8_t> alone = generate();
  const auto dimensions = hostsim::PngDimensions(alone);
  ASSERT_TRUE(dimensions.has_value());
  EXPECT_EQ((*dimensions)[0], 32745u);  // version 40: 177 px for each of 185 modules

  constexpr int kThreads = 8;
  std::vector<std::vector<uint8_t>> pngs(kThreads);
  std::atomic<int> waiting = kThreads;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (--waiting; waiting > 0;) std::this_thread::yield();
      pngs[static_cast<size_t>(t)] = generate();
    });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(pngs[static_cast<size_t>(t)] == alone) << t;
}

}  // namespace
}  // namespace addin_test
