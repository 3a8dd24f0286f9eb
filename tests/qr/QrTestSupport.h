// Small helpers shared by the encoder tests.
#pragma once

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "qr/FunctionPatterns.h"
#include "qr/Tables.h"
#include "qr/Types.h"

// Levels print as their letters in failure messages.
inline std::ostream& operator<<(std::ostream& out, CorrectionLevel level) {
  return out << "LMQH"[LevelRow(level)];
}

// GF(256) multiplication by shift and add, independent of the log tables under test.
inline int GfMultiply(int a, int b) {
  int product = 0;
  for (; b != 0; b >>= 1) {
    if (b & 1) product ^= a;
    a <<= 1;
    if (a & 0x100) a ^= 0x11D;
  }
  return product;
}

// Modules left over after a version's last codeword bit, by version index (ISO/IEC 18004,
// table 1).
constexpr std::array<int, kVersionCount> kRemainderModules = {
    0, 7, 7, 7, 7, 7, 0, 0, 0, 0, 0, 0, 0, 3, 3, 3, 3, 3, 3, 3,
    4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 0, 0, 0, 0, 0, 0};

// A matrix of N = rows.size() modules drawn as text: row y from the top, character x from the
// left, '#' dark and anything else light.
inline ModuleMatrix MatrixFromRows(const std::vector<std::string>& rows) {
  const int n = static_cast<int>(rows.size());
  ModuleMatrix matrix;
  matrix.side = n + 8;
  matrix.cells.assign(static_cast<size_t>(matrix.side * matrix.side), kLight);
  for (int y = 0; y < n; ++y) {
    for (int x = 0; x < n; ++x) {
      ModuleAt(matrix, x, y) =
          rows[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? kDark : kLight;
    }
  }
  return matrix;
}

// The modules at the positions, as '0'/'1' characters.
inline std::string ReadModules(const ModuleMatrix& matrix,
                               const std::vector<std::pair<int, int>>& positions) {
  std::string bits;
  for (const auto& [x, y] : positions) bits += ModuleAt(matrix, x, y) == kDark ? '1' : '0';
  return bits;
}
