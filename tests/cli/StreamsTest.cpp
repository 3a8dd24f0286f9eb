// lumvaro-qr in pipes and by the usual conventions: the PNG to standard output, the text from
// standard input, short options, usage and exit codes.
#include <gtest/gtest.h>

#include <filesystem>

#include "CliTest.h"
#include "ReadFile.h"

namespace {

namespace fs = std::filesystem;
using cli_test::CliTest;
using cli_test::Contains;

bool IsPng(const std::vector<uint8_t>& bytes) {
  static constexpr uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return bytes.size() > sizeof kSignature && std::equal(kSignature, kSignature + 8, bytes.begin());
}

// The PNG alone on standard output, the summary on standard error, and no file anywhere: the
// component was given no file name.
TEST_F(CliTest, OutDashSendsThePngToStandardOutput) {
  for (const char* option : {"--out", "-o"}) {
    SCOPED_TRACE(option);
    const auto run = Run({"to standard output", option, "-"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(IsPng(run.OutBytes()));
    EXPECT_TRUE(Contains(run.err, "standard output: version 2")) << run.err;
    EXPECT_TRUE(fs::is_empty(directory.Path()));

    ASSERT_EQ(Run({"to standard output", "--out", "file.png"}).exitCode, 0);
    EXPECT_EQ(ReadFile(directory / "file.png"), run.OutBytes());
    fs::remove(directory / "file.png");
  }
}

#if !defined(_WIN32)
TEST_F(CliTest, APngIsNeverWrittenToATerminal) {
  const auto run =
      cli_test::RunTool({{"for a terminal", "--out", "-"}, {}, directory.Path(), true});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_TRUE(Contains(run.err, "terminal")) << run.err;
  EXPECT_EQ(run.out, "");  // what the terminal received
  EXPECT_TRUE(fs::is_empty(directory.Path()));
}
#endif

// Standard input is the text as it comes, less one final line break: the same symbol as the
// text given on the command line.
TEST_F(CliTest, DashReadsTheTextFromStandardInput) {
  struct Case {
    std::string input;
    std::string argument;
  } cases[] = {
      {"Привет, мир\n", "Привет, мир"},
      {"line\n\n", "line\n"},
      {"windows line\r\n", "windows line"},
      {"two\nlines", "two\nlines"},
      {"\xF0\x9F\x98\x80 four bytes", "\xF0\x9F\x98\x80 four bytes"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto fromInput = PngOnStandardOutput({"-"}, c.input);
    EXPECT_TRUE(IsPng(fromInput));
    EXPECT_EQ(fromInput, PngOnStandardOutput({c.argument}));
  }
}

// Offsets as a strict UTF-8 decoder reports them: where the ill-formed sequence starts.
TEST_F(CliTest, InputThatIsNotUtf8IsRefusedWithItsOffset) {
  struct Case {
    std::string input;
    size_t offset;
  } cases[] = {
      {"ab\xFF", 2},
      {"\xC0\x80 overlong", 0},
      {"ok \xED\xA0\x80 surrogate", 3},
      {"Привет\xE2\x82", 12},
      {"\xF4\x90\x80\x80 past U+10FFFF", 0},
      {std::string("a\0b", 3), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.input));
    const auto run = Run({"-", "--out", "never.png"}, c.input);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "standard input, byte " + std::to_string(c.offset) + ":"))
        << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(fs::is_empty(directory.Path()));
  }
}

TEST_F(CliTest, HelpUsageErrorsAndFailuresHaveTheirStreamsAndExitCodes) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    const char* onStandardOutput;
    const char* onStandardError;
  } cases[] = {
      {{"--help"}, 0, "usage: lumvaro-qr", nullptr},
      {{"-h"}, 0, "exit status: 0", nullptr},
      {{"text", "--help"}, 0, "printf", nullptr},
      {{"--colour", "--size", "100"}, 2, nullptr, "usage: lumvaro-qr"},
      {{"text", "--level"}, 2, nullptr, "usage: lumvaro-qr"},
      {{"text", "--level", "X"}, 2, nullptr, "usage: lumvaro-qr"},
      {{"text", "-s", "big"}, 2, nullptr, "usage: lumvaro-qr"},
      {{"one", "two"}, 2, nullptr, "usage: lumvaro-qr"},
      {{}, 2, nullptr, "usage: lumvaro-qr"},
      {{"-5"}, 2, nullptr, "unknown option -5"},
      {{"text", "--lang", "en", "--level", "5", "-o", "x.png"},
       1,
       nullptr,
       "Wrong correction level!"},
      {{"text", "--lang", "en", "--size", "0", "-o", "x.png"},
       1,
       nullptr,
       "Image size must be more than 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const auto run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    if (c.onStandardOutput) {
      EXPECT_TRUE(Contains(run.out, c.onStandardOutput)) << run.out;
      EXPECT_EQ(run.err, "");
    } else {
      EXPECT_EQ(run.out, "");
      EXPECT_TRUE(Contains(run.err, c.onStandardError)) << run.err;
    }
    EXPECT_TRUE(fs::is_empty(directory.Path()));
  }
}

// Each short option does what its long one does, and that is not the default.
TEST_F(CliTest, ShortOptionsMatchTheLongOnes) {
  struct Case {
    std::vector<std::string> shortForm;
    std::vector<std::string> longForm;
  } cases[] = {
      {{"text", "-l", "H"}, {"text", "--level", "H"}},
      {{"text", "-s", "400"}, {"text", "--size", "400"}},
  };
  const auto byDefault = PngOnStandardOutput({"text"});
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.shortForm));
    const auto shortPng = PngOnStandardOutput(c.shortForm);
    EXPECT_EQ(shortPng, PngOnStandardOutput(c.longForm));
    EXPECT_NE(shortPng, byDefault);
  }
  ASSERT_EQ(Run({"text", "-o", "short.png"}).exitCode, 0);
  EXPECT_EQ(ReadFile(directory / "short.png"), byDefault);
}

TEST_F(CliTest, DoubleDashMakesTheNextArgumentTheText) {
  EXPECT_EQ(PngOnStandardOutput({"--", "-5"}), PngOnStandardOutput({"-"}, "-5"));
}

}  // namespace
