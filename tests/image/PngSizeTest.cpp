// How well the deflater compresses, pinned: a fixed set of symbols, small and large, with narrow
// modules (every place searched) and wide ones (only module edges searched), must not make PNGs
// larger than they were when the set was measured, beyond a small tolerance. A change that
// weakens the matcher (a shorter match length, a chain walk that stops early) keeps every PNG
// valid, so only their sizes show it. A change that makes them smaller should lower the pins.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <variant>

#include "image/Png.h"
#include "image/SymbolImage.h"
#include "support/ComponentFacts.h"

namespace {

// Printable bytes, as many as version 40 holds at level L, the same on every target. The seed is
// that count too, as it was when the pins below were measured.
std::string LargestText() {
  constexpr size_t kMostBytesAtL = facts::kMostBytes[0];
  std::minstd_rand random(static_cast<std::minstd_rand::result_type>(kMostBytesAtL));
  std::string text(kMostBytesAtL, ' ');
  for (char& c : text) c = static_cast<char>(' ' + random() % 95);
  return text;
}

struct SizeCase {
  const char* name;
  std::string text;
  CorrectionLevel level;
  int16_t imageSize;
  size_t pngBytes;  // measured on the deflater this set was made for
};

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class PngSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(PngSizes, AreNoLargerThanMeasured) {
  const SizeCase& c = GetParam();
  const SymbolImage image = BuildSymbolImage(c.text, c.level, c.imageSize);
  ASSERT_TRUE(std::holds_alternative<SymbolRaster>(image));
  const size_t size = EncodePng(std::get<SymbolRaster>(image)).bytes.size();
  // Half a percent, at least two bytes: room for a deliberate trade, none for a weaker matcher.
  const size_t tolerance = std::max<size_t>(2, c.pngBytes / 200);
  EXPECT_LE(size, c.pngBytes + tolerance) << size << " bytes, measured " << c.pngBytes;
}

using enum CorrectionLevel;
INSTANTIATE_TEST_SUITE_P(FixedSet, PngSizes,
                         testing::Values(
                             // Wide modules: only their edges are searched.
                             SizeCase{"hello_Q_1000", "Hello, world", Q, 1000, 867},
                             SizeCase{"largest_L_3700", LargestText(), L, 3700, 16884},
                             SizeCase{"largest_H_9999", LargestText().substr(0, 1273), H, 9999,
                                      80962},
                             // Narrow modules: every place is searched.
                             SizeCase{"hello_M_100", "Hello, world", M, 100, 221},
                             SizeCase{"largest_L_740", LargestText(), L, 740, 4984},
                             SizeCase{"largest_L_185", LargestText(), L, 185, 4361}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
