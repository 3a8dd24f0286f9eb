#include "qr/FunctionPatterns.h"

#include <algorithm>
#include <cstdlib>

#include "qr/Tables.h"

namespace {

// From version 7 on, the symbol carries version information and a full grid of alignment
// patterns.
constexpr int16_t kFirstVersionInfoIndex = 6;

// A square of concentric rings around (cx, cy): ring r (0 = the centre) is dark when dark(r).
template <typename DarkRing>
void DrawRings(ModuleMatrix& matrix, int cx, int cy, int radius, DarkRing dark) {
  for (int dx = -radius; dx <= radius; ++dx) {
    for (int dy = -radius; dy <= radius; ++dy) {
      const int ring = std::max(std::abs(dx), std::abs(dy));
      ModuleAt(matrix, cx + dx, cy + dy) = dark(ring) ? kDark : kLight;
    }
  }
}

// The three 7 × 7 finder patterns with their light separators.
void DrawFinderPatterns(ModuleMatrix& matrix) {
  const int N = SymbolSide(matrix);
  const int far = N - 7;
  const int corners[3][2] = {{0, 0}, {far, 0}, {0, far}};
  for (const auto& corner : corners) {
    DrawRings(matrix, corner[0] + 3, corner[1] + 3, 3, [](int ring) { return ring != 2; });
  }
  for (int i = 0; i <= 7; ++i) {
    ModuleAt(matrix, 7, i) = kLight;  // top left
    ModuleAt(matrix, i, 7) = kLight;
    ModuleAt(matrix, N - 8, i) = kLight;  // top right
    ModuleAt(matrix, N - 8 + i, 7) = kLight;
    ModuleAt(matrix, i, N - 8) = kLight;  // bottom left
    ModuleAt(matrix, 7, N - 8 + i) = kLight;
  }
}

// The 5 × 5 alignment patterns of a version from 2 on, written over whatever the cells held.
void DrawAlignmentPatterns(ModuleMatrix& matrix, int16_t versionIndex) {
  const auto& centres = AlignmentCentres[versionIndex];
  const int n = static_cast<int>(std::find(centres.begin(), centres.end(), 0) - centres.begin());
  const bool fullGrid = versionIndex >= kFirstVersionInfoIndex;
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j < n; ++j) {
      // Three corners of the grid would lie on the finder patterns.
      const bool onFinder = (i == 0 && j == 0) || (i == 0 && j == n - 1) || (i == n - 1 && j == 0);
      if (fullGrid && onFinder) continue;
      DrawRings(matrix, centres[i], centres[j], 2, [](int ring) { return ring != 1; });
    }
  }
}

}  // namespace

ModuleMatrix LayOutFunctionPatterns(int16_t versionIndex) {
  const int16_t N = SymbolSizes[versionIndex];
  ModuleMatrix matrix;
  matrix.side = N + 2 * kQuietZone;
  matrix.cells.assign(static_cast<size_t>(matrix.side) * static_cast<size_t>(matrix.side), kUnset);

  // The quiet zone: the first and last four columns whole, and the four cells at each end of
  // every column between them.
  const auto side = static_cast<size_t>(matrix.side);
  constexpr auto kQuiet = static_cast<size_t>(kQuietZone);
  uint8_t* const cells = matrix.cells.data();
  std::fill_n(cells, kQuiet * side, kLight);
  std::fill_n(cells + (side - kQuiet) * side, kQuiet * side, kLight);
  for (size_t column = kQuiet; column < side - kQuiet; ++column) {
    std::fill_n(cells + column * side, kQuiet, kLight);
    std::fill_n(cells + column * side + side - kQuiet, kQuiet, kLight);
  }

  DrawFinderPatterns(matrix);
  if (versionIndex != 0) DrawAlignmentPatterns(matrix, versionIndex);

  // Where the timing lines cross other patterns, those keep their modules.
  for (int k = 6; k < N; ++k) {
    const uint8_t value = k % 2 == 0 ? kDark : kLight;
    if (ModuleAt(matrix, k, 6) == kUnset) ModuleAt(matrix, k, 6) = value;
    if (ModuleAt(matrix, 6, k) == kUnset) ModuleAt(matrix, 6, k) = value;
  }

  if (versionIndex >= kFirstVersionInfoIndex) {
    const auto& bits = VersionInfoBits[versionIndex - kFirstVersionInfoIndex];
    for (int m = 0; m < 3; ++m) {
      for (int f = 0; f < 6; ++f) {
        ModuleAt(matrix, f, N - 11 + m) = bits[6 * m + f];
        ModuleAt(matrix, N - 11 + m, f) = bits[6 * m + f];
      }
    }
  }
  return matrix;
}

std::array<FormatModule, 31> FormatModules(int16_t N) {
  std::array<FormatModule, 31> modules{};
  // Around the top-left finder, stepping over the timing patterns in row and column 6.
  constexpr int kFirstCopy[15][2] = {{0, 8}, {1, 8}, {2, 8}, {3, 8}, {4, 8}, {5, 8}, {7, 8}, {8, 8},
                                     {8, 7}, {8, 5}, {8, 4}, {8, 3}, {8, 2}, {8, 1}, {8, 0}};
  size_t at = 0;
  for (int i = 0; i < 15; ++i) modules[at++] = {kFirstCopy[i][0], kFirstCopy[i][1], i};
  // Upwards beside the bottom-left finder, then rightwards below the top-right one.
  for (int i = 0; i < 7; ++i) modules[at++] = {8, N - 1 - i, i};
  modules[at++] = {8, N - 8, -1};
  for (int i = 7; i < 15; ++i) modules[at++] = {N - 15 + i, 8, i};
  return modules;
}
