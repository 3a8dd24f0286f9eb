// lumvaro-qr --show draws exactly the symbol of the PNG it made, module for module.
#include <gtest/gtest.h>
#include <lodepng.h>

#include "CliTest.h"
#include "DrawnSymbol.h"
#include "ReadFile.h"

namespace {

using cli_test::CliTest;

// Texts whose byte counts need these versions at level M (the standard's byte-mode capacities:
// 14, 26, 84 and 213 bytes for versions 1, 2, 5 and 10).
struct Sample {
  std::string text;
  int version;
};
const Sample kSamples[] = {{"Hello", 1},
                           {std::string(20, 'b'), 2},
                           {std::string(80, 'c'), 5},
                           {std::string(200, 'd'), 10}};

TEST_F(CliTest, TheDrawingHoldsThePngsModules) {
  for (const Sample& sample : kSamples) {
    SCOPED_TRACE("version " + std::to_string(sample.version));
    const auto run = Run({sample.text, "-l", "M", "-s", "400", "-o", "shown.png", "--show"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = cli_test::Lines(run.out);
    ASSERT_FALSE(lines.empty());
    lines.pop_back();  // the summary
    const auto drawn = cli_test::ReadDrawing(lines);
    ASSERT_TRUE(drawn) << run.out;

    const unsigned side = 17 + 4 * sample.version + 8;  // the quiet zone included
    ASSERT_EQ(drawn->columns, side);
    ASSERT_EQ(drawn->lightRows.size(), side + 1);  // the side is odd: half a line to spare
    EXPECT_EQ(drawn->lightRows.back(), std::vector<bool>(side, false));

    std::vector<unsigned char> pixels;
    unsigned width = 0, height = 0;
    ASSERT_EQ(
        lodepng::decode(pixels, width, height, *ReadFile(directory / "shown.png"), LCT_GREY, 8),
        0u);
    ASSERT_EQ(width % side, 0u);
    const unsigned moduleSize = width / side;
    for (unsigned y = 0; y < side; ++y) {
      for (unsigned x = 0; x < side; ++x) {
        const unsigned centre = moduleSize / 2;
        const bool light =
            pixels[(y * moduleSize + centre) * width + x * moduleSize + centre] > 127;
        ASSERT_EQ(drawn->lightRows[y][x], light) << "module " << x << ", " << y;
      }
    }
  }
}

// With the PNG on standard output the drawing goes to standard error, the same as with a file.
TEST_F(CliTest, TheDrawingLeavesStandardOutputToThePng) {
  const auto toFile = Run({"drawn", "-o", "drawn.png", "--show"});
  const auto toOutput = Run({"drawn", "-o", "-", "--show"});
  ASSERT_EQ(toFile.exitCode, 0) << toFile.err;
  ASSERT_EQ(toOutput.exitCode, 0) << toOutput.err;
  EXPECT_EQ(toOutput.OutBytes(), ReadFile(directory / "drawn.png"));
  auto fileLines = cli_test::Lines(toFile.out);
  auto outputLines = cli_test::Lines(toOutput.err);
  ASSERT_EQ(fileLines.size(), outputLines.size());
  fileLines.pop_back();
  outputLines.pop_back();
  EXPECT_EQ(outputLines, fileLines);
  EXPECT_TRUE(cli_test::ReadDrawing(outputLines));
}

}  // namespace
