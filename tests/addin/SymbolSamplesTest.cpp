// Every build, whatever its processor, word size or system, draws the same symbols.
#include "AddinTest.h"
#include "SymbolSamples.h"

namespace addin_test {
namespace {

class SymbolSamplesTest : public HostTest {};

TEST_F(SymbolSamplesTest, EveryBuildDrawsTheSameImages) {
  for (const SymbolSample& sample : SymbolSamples()) {
    const GreyImage image =
        DecodePng(TakePng(addin.GenerateQRCode(sample.text, sample.level, sample.size)));
    ASSERT_GT(image.side, 0u) << sample.name;
    EXPECT_EQ(Fingerprint(image), sample.fingerprint) << sample.name << ", side " << image.side;
  }
}

}  // namespace
}  // namespace addin_test
