// Records shared by the stages of the symbol pipeline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Error-correction level: 0 = L, 1 = M, 2 = Q, 3 = H; the row index of every per-level table.
using CorrectionLevel = int16_t;

// A text as bit characters '0' and '1', eight per byte, most significant bit first.
using BitString = std::string;

// The final codeword sequence, one byte (0 or 1) per bit: data then error-correction codewords,
// interleaved. Its size is the bitCount of the symbol.
using CodewordBits = std::vector<uint8_t>;

// versionIndex 0 is version 1, 39 is version 40; this value means that no version holds the text.
constexpr int16_t kNoVersion = -1;

// Cell values of a ModuleMatrix.
constexpr uint8_t kUnset = 0xFF;
constexpr uint8_t kLight = 0;
constexpr uint8_t kDark = 1;

// The symbol with its four-module quiet zone: side = N + 8 cells along each edge. Module (x, y),
// x the image column and y the image row, is cells[(x + 4) * side + (y + 4)].
struct ModuleMatrix {
  int32_t side = 0;
  std::vector<uint8_t> cells;
};

// Why the last build on this thread failed.
enum GenerationError : int {
  kNoGenerationError = 0,
  kTextTooLong = 1,
  kImageTooSmall = 2,
};

// Each thread keeps its own code, so concurrent calls never see each other's failures.
extern thread_local int LastGenerationError;
