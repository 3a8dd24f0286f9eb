// The symbol as lumvaro-qr sees it in the returned PNG: its modules, read off the decoded image,
// and their drawing in text.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tool {

struct SymbolModules {
  unsigned side = 0;        // modules along each edge, the quiet zone of four included
  unsigned moduleSize = 0;  // pixels along a module's edge
  std::vector<bool> dark;   // row by row from the top

  bool Dark(unsigned x, unsigned y) const { return dark[static_cast<size_t>(y) * side + x]; }
  unsigned Version() const { return (side - 8 - 17) / 4; }
};

// Nothing when the bytes are not a square PNG of a QR Code with its quiet zone.
std::optional<SymbolModules> ReadModules(std::span<const uint8_t> png);

// Two module rows a line in Unicode half blocks: light modules are drawn (the terminal's text
// colour), dark ones left blank (its background), so the code reads right on a light-on-dark
// terminal, as qrencode's UTF8 output does. The half row past an odd last row is blank.
std::string DrawInHalfBlocks(const SymbolModules& symbol);

}  // namespace tool
