// What lumvaro-qr --show draws scans: zbar reads the drawing, each character cell rendered as
// pixels.
#include <gtest/gtest.h>

#include "cli/CliTest.h"
#include "cli/DrawnSymbol.h"
#include "qr_reference/Decoders.h"

namespace {

using cli_test::CliTest;

TEST_F(CliTest, ZbarReadsTheDrawing) {
  const std::string texts[] = {"Hello", "Съешь же ещё этих мягких французских булок",
                               std::string(150, 'x') + " long enough for version 8"};
  for (const auto& text : texts) {
    SCOPED_TRACE(text);
    const auto run = Run({text, "--show", "-o", "-"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto lines = cli_test::Lines(run.err);
    lines.pop_back();  // the summary
    const auto drawn = cli_test::ReadDrawing(lines);
    ASSERT_TRUE(drawn) << run.err;
    constexpr int kScale = 4;
    const auto pixels = cli_test::RenderDrawing(*drawn, kScale);
    EXPECT_EQ(decoders::Zbar(pixels.data(), static_cast<int>(drawn->columns) * kScale), text);
  }
}

}  // namespace
