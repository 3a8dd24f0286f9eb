// The symbol's modules as bits, for the mask trials: packing from the matrix, placing the data
// bits, and writing the chosen trial back.
#pragma once

#include <array>
#include <cstdint>

#include "qr/ModuleLines.h"
#include "qr/Types.h"

// The N × N modules of a symbol as lines both ways: columns[x] holds module (x, y) as bit y,
// rows[y] holds it as bit x. Only the first LineWords(N) words of a line are kept. The columns
// are written up to the end of the last word, those past N clear, for the transposes that make
// the rows; rows past N are never read. Bits past N are clear.
struct PackedSymbol {
  int n = 0;
  std::array<ModuleLine, kModuleLineBits> columns;
  std::array<ModuleLine, kModuleLineBits> rows;
};

// A packed symbol's lines as a view, both ways: of a PackedSymbol, or of a version's layout
// (VersionLayout.h), which holds only the n lines of its symbol.
struct PackedLines {
  int n = 0;
  const ModuleLine* columns = nullptr;
  const ModuleLine* rows = nullptr;
};

inline PackedLines LinesOf(const PackedSymbol& packed) {
  return {packed.n, packed.columns.data(), packed.rows.data()};
}

// The 64-bit words that a line of n modules takes.
constexpr int LineWords(int n) { return (n + 63) / 64; }

// Packs the N × N modules of the matrix: `dark` takes the dark function modules (bit 0 of a
// finished cell), `data` the unset ones, which are left for the data.
void PackFunctionAndData(const ModuleMatrix& matrix, PackedSymbol& dark, PackedSymbol& data);

// Places the codewords' bits, unmasked, into the data modules of `symbol` (clear there) in the
// standard's order, the only place it is written: two-module columns from the right edge,
// alternately upwards and downwards, stepping over the vertical timing pattern, in each row the
// right module first. Then fills in the rows from the columns.
void PlaceDataBits(const PackedLines& data, const Codewords& codewords, PackedSymbol& symbol);

// The matrix of the packed modules with its light quiet zone, made column by column: no cell is
// written twice.
ModuleMatrix UnpackWithQuietZone(const PackedSymbol& packed);
