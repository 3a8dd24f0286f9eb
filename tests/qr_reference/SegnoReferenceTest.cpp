// Our finished symbols against those of an independent encoder (segno, with its padding fault
// corrected), module for module, for every version and level and all eight masks. The reference
// file is written by segno_symbols.py, which ctest runs first.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "qr/Encoder.h"
#include "qr/FunctionPatterns.h"
#include "qr/QrTestSupport.h"

namespace {

struct ReferenceSymbol {
  int version = 0;
  CorrectionLevel level = CorrectionLevel::L;
  int mask = 0;
  std::string bytes;
  std::vector<std::string> rows;  // row y from the top, character x from the left
};

std::vector<ReferenceSymbol> LoadReferenceSymbols(const std::string& path) {
  std::vector<ReferenceSymbol> symbols;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream header(line);
    std::string word;
    std::string hex;
    ReferenceSymbol symbol;
    int level = -1;
    header >> word >> symbol.version >> level >> symbol.mask >> hex;
    if (word != "case" || level < 0 || level > 3) break;
    symbol.level = kAllLevels[static_cast<size_t>(level)];
    if (hex != "-") {
      for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        symbol.bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      }
    }
    const int n = 17 + 4 * symbol.version;
    for (int y = 0; y < n && std::getline(in, line); ++y) symbol.rows.push_back(line);
    symbols.push_back(std::move(symbol));
  }
  return symbols;
}

TEST(SegnoReference, EveryVersionLevelAndMaskMatchesModuleForModule) {
  const char* path = std::getenv("LUMVARO_SEGNO_SYMBOLS");
  ASSERT_NE(path, nullptr) << "run through ctest, which writes the segno symbols first";
  const std::vector<ReferenceSymbol> symbols = LoadReferenceSymbols(path);

  std::set<std::pair<int, CorrectionLevel>> versionsAndLevels;
  std::set<std::pair<CorrectionLevel, int>> levelsAndMasks;
  for (const ReferenceSymbol& symbol : symbols) {
    SCOPED_TRACE(testing::Message()
                 << "version " << symbol.version << " level " << symbol.level << " mask "
                 << symbol.mask << ", " << symbol.bytes.size() << " bytes");
    // The reference's mask applied to our codewords and function patterns; where the encoder
    // chooses that mask itself, its own symbol too.
    const MaskedForTests ours = SymbolWithMask(symbol.bytes, symbol.level, symbol.mask);
    ASSERT_EQ(ours.versionIndex, symbol.version - 1);
    const ModuleMatrix& matrix = ours.matrix;
    const EncodeResult encoded = EncodeSymbol(symbol.bytes, symbol.level);
    ASSERT_TRUE(std::holds_alternative<QrSymbol>(encoded));
    if (std::get<QrSymbol>(encoded).mask == symbol.mask) {
      EXPECT_EQ(std::get<QrSymbol>(encoded).matrix.cells, matrix.cells);
    }
    const int16_t n = SymbolSide(matrix);
    ASSERT_EQ(symbol.rows.size(), static_cast<size_t>(n));

    int differing = 0;
    std::string first;
    for (int y = 0; y < n; ++y) {
      ASSERT_EQ(symbol.rows[static_cast<size_t>(y)].size(), static_cast<size_t>(n));
      for (int x = 0; x < n; ++x) {
        const uint8_t expected =
            symbol.rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '1' ? kDark : kLight;
        if (ModuleAt(matrix, x, y) != expected && differing++ == 0) {
          first = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
        }
      }
    }
    EXPECT_EQ(differing, 0) << "first differing module " << first;
    versionsAndLevels.emplace(symbol.version, symbol.level);
    levelsAndMasks.emplace(symbol.level, symbol.mask);
  }
  // A truncated or empty file must not pass for a clean comparison.
  EXPECT_EQ(versionsAndLevels.size(), 160U);
  EXPECT_EQ(levelsAndMasks.size(), 32U);
}

}  // namespace
