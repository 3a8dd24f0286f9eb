// Records shared by the stages of the symbol pipeline.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Error-correction level, in the order of the rows of every per-level table.
enum class CorrectionLevel : uint8_t { L, M, Q, H };

constexpr std::array<CorrectionLevel, 4> kAllLevels = {CorrectionLevel::L, CorrectionLevel::M,
                                                       CorrectionLevel::Q, CorrectionLevel::H};

// The level's row in the per-level tables.
constexpr size_t LevelRow(CorrectionLevel level) { return static_cast<size_t>(level); }

// Codewords as bytes, in stream order. The symbol's final sequence (data then error-correction
// codewords, interleaved) is placed bit by bit, most significant bit first.
using Codewords = std::vector<uint8_t>;

// versionIndex 0 is version 1, 39 is version 40; this value means that no version holds the text.
constexpr int16_t kNoVersion = -1;

// Cell values of a ModuleMatrix.
constexpr uint8_t kUnset = 0xFF;
constexpr uint8_t kLight = 0;
constexpr uint8_t kDark = 1;

// Width of the light border around the symbol, in modules.
constexpr int kQuietZone = 4;

// The symbol with its four-module quiet zone: side = N + 8 cells along each edge. Module (x, y),
// x the image column and y the image row, is cells[(x + 4) * side + (y + 4)].
struct ModuleMatrix {
  int32_t side = 0;
  std::vector<uint8_t> cells;
};

// N, the symbol's side in modules without the quiet zone.
inline int16_t SymbolSide(const ModuleMatrix& matrix) {
  return static_cast<int16_t>(matrix.side - 2 * kQuietZone);
}
