// lumvaro-qr --show's drawing read back as a user's eye would: each character cell is two module
// rows, its upper and lower half lit (the terminal's text colour: a light module) or blank (its
// background: a dark module).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cli_test {

struct DrawnSymbol {
  size_t columns = 0;
  std::vector<std::vector<bool>> lightRows;  // two per text line, from the top
};

// Nothing when a line holds another character or the lines differ in width.
inline std::optional<DrawnSymbol> ReadDrawing(const std::vector<std::string>& lines) {
  struct Cell {
    const char* utf8;
    bool upperLight;
    bool lowerLight;
  };
  static constexpr Cell kCells[] = {{"\u2588", true, true},
                                    {"\u2580", true, false},
                                    {"\u2584", false, true},
                                    {" ", false, false}};
  DrawnSymbol drawn;
  for (const std::string& line : lines) {
    std::vector<bool> upper, lower;
    for (size_t at = 0; at < line.size();) {
      const Cell* found = nullptr;
      for (const Cell& cell : kCells) {
        if (line.compare(at, std::string(cell.utf8).size(), cell.utf8) == 0) found = &cell;
      }
      if (found == nullptr) return std::nullopt;
      upper.push_back(found->upperLight);
      lower.push_back(found->lowerLight);
      at += std::string(found->utf8).size();
    }
    if (!drawn.lightRows.empty() && upper.size() != drawn.columns) return std::nullopt;
    drawn.columns = upper.size();
    drawn.lightRows.push_back(std::move(upper));
    drawn.lightRows.push_back(std::move(lower));
  }
  return drawn;
}

// The drawing as a grey image, `scale` pixels a module (dark 0, light 255), cut to a square of
// `columns` modules: each cell as a block of pixels, the half row past the last line dropped.
inline std::vector<uint8_t> RenderDrawing(const DrawnSymbol& drawn, int scale) {
  const size_t side = drawn.columns * static_cast<size_t>(scale);
  std::vector<uint8_t> pixels(side * side);
  for (size_t y = 0; y < side; ++y) {
    for (size_t x = 0; x < side; ++x) {
      pixels[y * side + x] = drawn.lightRows[y / scale][x / scale] ? 255 : 0;
    }
  }
  return pixels;
}

}  // namespace cli_test
