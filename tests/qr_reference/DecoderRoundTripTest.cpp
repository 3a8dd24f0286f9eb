// Our symbols read back by two independent decoders, zbar and zxing-cpp: the bytes that come out
// are the bytes that went in.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <variant>
#include <vector>

#include "qr/Encoder.h"
#include "qr/QrTestSupport.h"
#include "qr_reference/Decoders.h"

namespace {

constexpr int kScale = 3;

// An 8-bit grey image in scanline order, the quiet zone included, dark 0 and light 255.
struct GreyImage {
  int side = 0;
  std::vector<uint8_t> pixels;
};

// The finished symbol of the bytes, and its version index.
GreyImage EncodeToImage(const std::string& bytes, CorrectionLevel level, int16_t& versionIndex) {
  const EncodeResult encoded = EncodeSymbol(bytes, level);
  const auto* symbol = std::get_if<QrSymbol>(&encoded);
  versionIndex = symbol == nullptr ? kNoVersion : symbol->versionIndex;
  if (symbol == nullptr) return {};
  const ModuleMatrix& matrix = symbol->matrix;

  GreyImage image;
  image.side = matrix.side * kScale;
  image.pixels.resize(static_cast<size_t>(image.side) * static_cast<size_t>(image.side));
  for (int y = 0; y < image.side; ++y) {
    for (int x = 0; x < image.side; ++x) {
      const uint8_t cell = matrix.cells[static_cast<size_t>(x / kScale * matrix.side + y / kScale)];
      image.pixels[static_cast<size_t>(y * image.side + x)] = cell == kDark ? 0 : 255;
    }
  }
  return image;
}

std::string DecodeWithZxing(const GreyImage& image) {
  return decoders::Zxing(image.pixels.data(), image.side);
}

std::string DecodeWithZbar(const GreyImage& image) {
  return decoders::Zbar(image.pixels.data(), image.side);
}

// Bytes of every value, so that no character-set handling can hide a fault.
std::string RandomBytes(size_t length, std::mt19937& random) {
  std::string bytes(length, '\0');
  for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
  return bytes;
}

TEST(DecoderRoundTrip, SampleOfVersionsAndLevelsDecodesToTheSameBytes) {
  std::mt19937 random(2953);
  // Byte counts chosen to land in versions from 1 to 40 at each level.
  const size_t lengths[] = {0, 1, 17, 40, 100, 230, 231, 400, 700, 1000, 1273, 1663, 2331, 2953};
  for (const CorrectionLevel level : kAllLevels) {
    for (const size_t length : lengths) {
      const std::string bytes = RandomBytes(length, random);
      int16_t versionIndex = kNoVersion;
      const GreyImage image = EncodeToImage(bytes, level, versionIndex);
      if (versionIndex == kNoVersion) continue;  // too long for this level
      SCOPED_TRACE(testing::Message() << "level " << level << ", " << length << " bytes, version "
                                      << versionIndex + 1);
      if (!bytes.empty() || decoders::kZxingReadsEmptySymbols) {
        EXPECT_EQ(DecodeWithZxing(image), bytes);
      }
      EXPECT_EQ(DecodeWithZbar(image), bytes);
    }
  }
}

TEST(DecoderRoundTrip, Utf8TextComesBackAsText) {
  const std::string text = "Привет, QR! \xE2\x82\xAC 18004";
  int16_t versionIndex = kNoVersion;
  const GreyImage image = EncodeToImage(text, CorrectionLevel::M, versionIndex);
  EXPECT_EQ(DecodeWithZxing(image), text);
  EXPECT_EQ(DecodeWithZbar(image), text);
}

}  // namespace
