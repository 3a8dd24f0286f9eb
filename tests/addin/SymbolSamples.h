// Texts whose symbols every build must draw identically, and the fingerprints of their decoded
// images. The native decoder tests read these same images back with zbar and zxing-cpp, so a
// build that matches the fingerprints makes symbols that decode to the texts.
#pragma once

#include <lodepng.h>

#include <cstdint>
#include <string>
#include <vector>

#include "AddinTest.h"
#include "HostSimulator.h"

namespace addin_test {

struct SymbolSample {
  const char* name;
  std::u16string text;
  int32_t level;
  int32_t size;
  uint64_t fingerprint;  // of the decoded image: side, then one byte per pixel
};

// One character for every byte value that UTF-8 uses: all of ASCII but NUL, every continuation
// byte, and every lead byte of the two-, three- and four-byte forms.
inline std::u16string EveryUtf8ByteValue() {
  std::u16string text;
  for (char16_t c = 0x01; c < 0x80; ++c) text += c;
  for (char16_t c = 0x80; c < 0xC0; ++c) text += c;  // C2 80 … C2 BF
  for (char16_t lead = 0xC3; lead <= 0xDF; ++lead)
    text += static_cast<char16_t>((lead & 0x1F) << 6);
  text += u'\u0800';  // E0 A0 80
  for (char16_t lead = 0xE1; lead <= 0xEF; ++lead) {
    if (lead != 0xED) text += static_cast<char16_t>((lead & 0x0F) << 12);
  }
  text += u'\uD000';  // ED 80 80
  for (const char32_t c :
       {U'\U00010000', U'\U00040000', U'\U00080000', U'\U000C0000', U'\U00100000'}) {  // F0 … F4
    const char32_t v = c - 0x10000;
    text += static_cast<char16_t>(0xD800 + (v >> 10));
    text += static_cast<char16_t>(0xDC00 + (v & 0x3FF));
  }
  return text;
}

inline const std::vector<SymbolSample>& SymbolSamples() {
  static const std::vector<SymbolSample> samples = {
      {"Latin", u"A", 0, 100, 0xE7437E2D96370C11u},
      {"Cyrillic", u"Съешь же ещё этих мягких французских булок, да выпей чаю", 1, 400,
       0x4A27308AA0BD5B92u},
      {"EveryUtf8ByteValue", EveryUtf8ByteValue(), 0, 700, 0x679177C29FE62EE7u},
      {"LargestAtH", std::u16string(facts::kMostBytes[3], u'Q'), 3, 1000, 0x42769A5AE8DB9F37u},
  };
  return samples;
}

// The PNG decoded to one grey byte per pixel (0 dark, 255 light), rows from the top.
struct GreyImage {
  unsigned side = 0;
  std::vector<unsigned char> pixels;
};

inline GreyImage DecodePng(const std::vector<uint8_t>& png) {
  GreyImage image;
  unsigned width = 0;
  unsigned height = 0;
  if (lodepng::decode(image.pixels, width, height, png, LCT_GREY, 8) != 0 || width != height) {
    return {};
  }
  image.side = width;
  return image;
}

// FNV-1a over the side and the pixels.
inline uint64_t Fingerprint(const GreyImage& image) {
  uint64_t hash = 0xCBF29CE484222325u;
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 0x100000001B3u;
  };
  for (int shift = 0; shift < 32; shift += 8) mix(static_cast<unsigned char>(image.side >> shift));
  for (const unsigned char pixel : image.pixels) mix(pixel);
  return hash;
}

// A connected component that draws the samples.
class SampleTest : public HostTest {
 protected:
  // The sample's PNG as the host receives it, decoded; side 0 when there is none.
  GreyImage Draw(const SymbolSample& sample) {
    return DecodePng(TakePng(addin.GenerateQRCode(sample.text, sample.level, sample.size)));
  }
};

}  // namespace addin_test
