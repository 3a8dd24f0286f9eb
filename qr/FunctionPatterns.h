// The third stage of the encoder: the symbol matrix with everything that depends on the version
// alone. The format information, the dark module and the data are left unset for the masking
// stage.
#pragma once

#include <array>
#include <cstdint>

#include "qr/Types.h"

// Module (x, y): x the image column, y the image row, both 0 to N - 1.
inline uint8_t& ModuleAt(ModuleMatrix& matrix, int x, int y) {
  return matrix.cells[static_cast<size_t>((x + kQuietZone) * matrix.side + (y + kQuietZone))];
}
inline const uint8_t& ModuleAt(const ModuleMatrix& matrix, int x, int y) {
  return matrix.cells[static_cast<size_t>((x + kQuietZone) * matrix.side + (y + kQuietZone))];
}

// A matrix of the version with its quiet zone, finder patterns and separators, alignment
// patterns, timing patterns and version information; every other module unset.
ModuleMatrix LayOutFunctionPatterns(int16_t versionIndex);

// A format module and the bit of the format word that it carries; -1 for the dark module.
struct FormatModule {
  int x;
  int y;
  int bit;
};

// Where the masking stage writes: both copies of the format information and the dark module.
std::array<FormatModule, 31> FormatModules(int16_t N);
