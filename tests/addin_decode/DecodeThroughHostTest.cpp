// What the platform gets back, read by two independent decoders: the PNG from GenerateQRCode,
// called through the slots, decodes with zbar and with zxing-cpp to the text's UTF-8 bytes.
#include <gtest/gtest.h>

#include <string>

#include "addin/AddinTest.h"
#include "addin/SymbolSamples.h"
#include "qr_reference/Decoders.h"

namespace addin_test {
namespace {

class DecodeThroughHostTest : public SampleTest {};

TEST_F(DecodeThroughHostTest, DecodersReadBackTheTextsBytes) {
  for (const SymbolSample& sample : SymbolSamples()) {
    const GreyImage image = Draw(sample);
    ASSERT_GT(image.side, 0u) << sample.name;
    const std::string utf8 = hostsim::ToUtf8(sample.text);
    const int side = static_cast<int>(image.side);
    EXPECT_EQ(decoders::Zbar(image.pixels.data(), side), utf8) << sample.name << " with zbar";
    EXPECT_EQ(decoders::Zxing(image.pixels.data(), side), utf8) << sample.name << " with zxing-cpp";
    // The images the other builds must match.
    EXPECT_EQ(Fingerprint(image), sample.fingerprint) << sample.name;
  }
}

}  // namespace
}  // namespace addin_test
