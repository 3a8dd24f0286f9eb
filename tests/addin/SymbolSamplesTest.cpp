// Every build, whatever its processor, word size or system, draws the same symbols.
#include <cstdlib>

#include "AddinTest.h"
#include "ReadFile.h"
#include "SymbolSamples.h"

namespace addin_test {
namespace {

class SymbolSamplesTest : public SampleTest {};

TEST_F(SymbolSamplesTest, EveryBuildDrawsTheSameImages) {
  for (const SymbolSample& sample : SymbolSamples()) {
    const GreyImage image = Draw(sample);
    ASSERT_GT(image.side, 0u) << sample.name;
    EXPECT_EQ(Fingerprint(image), sample.fingerprint) << sample.name << ", side " << image.side;
  }
}

// The main job on this target: lumvaro-qr, run by ctest before this program, wrote the Cyrillic
// sample's PNG through the module's own file copy.
TEST(LumvaroQr, WritesTheSampleImage) {
  const char* path = std::getenv("LUMVARO_QR_PNG");
  if (path == nullptr) GTEST_SKIP() << "ctest runs lumvaro-qr first and names its PNG";
  const auto png = ReadFile(path);
  ASSERT_TRUE(png) << path;
  const SymbolSample& sample = SymbolSamples()[1];
  ASSERT_STREQ(sample.name, "Cyrillic");
  EXPECT_EQ(Fingerprint(DecodePng(*png)), sample.fingerprint);
}

}  // namespace
}  // namespace addin_test
