#include "qr/PackedSymbol.h"

#include <bit>
#include <cstddef>
#include <cstring>

#include "base/ByteOrder.h"
#include "base/Checks.h"

namespace {

constexpr uint64_t kLowBitOfEachByte = 0x0101010101010101ULL;

// The low bits of the eight bytes of a word as eight bits, byte j becoming bit j.
uint64_t GatherBytes(uint64_t lowBits) { return lowBits * 0x0102040810204080ULL >> 56; }

static_assert(2 * kQuietZone >= 7, "a column's last load of 8 cells stays in the quiet zone");

// Packs the columns of the N × N modules into `first` and `second`, from bit 0 (dark, or unset)
// and bit 7 (unset) of the cells: `split` turns 64 modules' bit-0 and bit-7 words into the two
// lines' words. Lines from N to the end of the last word are cleared.
template <typename Split>
void PackColumns(const ModuleMatrix& matrix, Split split, PackedSymbol& first,
                 PackedSymbol& second) {
  const int n = SymbolSide(matrix);
  const int words = LineWords(n);
  first.n = n;
  second.n = n;
  for (int x = 0; x < 64 * words; ++x) {
    // The last load of a column reads up to 7 cells past its last module: the column's quiet
    // zone below and the next column's above, light cells that leave the bits past N clear.
    const uint8_t* column =
        x < n ? &matrix.cells[static_cast<size_t>((x + kQuietZone) * matrix.side + kQuietZone)]
              : nullptr;
    for (int w = 0; w < words; ++w) {
      uint64_t low = 0;
      uint64_t high = 0;
      for (int y = 64 * w; column != nullptr && y < n && y < 64 * w + 64; y += 8) {
        // Eight cells at once: the cell at column[y + j] is byte j of the word.
        const uint64_t cells = LoadLe64(column + y);
        low |= GatherBytes(cells & kLowBitOfEachByte) << (y % 64);
        high |= GatherBytes(cells >> 7 & kLowBitOfEachByte) << (y % 64);
      }
      const auto [one, other] = split(low, high);
      first.columns[static_cast<size_t>(x)].words[w] = one;
      second.columns[static_cast<size_t>(x)].words[w] = other;
    }
  }
}

// Transposes size × size bits (size 32 or 64) in place: bit c of block[r] trades places with
// bit r of block[c]. The off-diagonal halves swap, then the quarters within each half, and so on
// down to single bits.
void Transpose(std::array<uint64_t, 64>& block, int size) {
  uint64_t mask = size == 64 ? 0x00000000FFFFFFFFULL : 0x0000FFFF0000FFFFULL;
  for (int j = size / 2; j != 0; j >>= 1, mask ^= mask << j) {
    for (int k = 0; k < size; k = (k + j + 1) & ~j) {
      const uint64_t swapped =
          (block[static_cast<size_t>(k)] >> j ^ block[static_cast<size_t>(k + j)]) & mask;
      block[static_cast<size_t>(k)] ^= swapped << j;
      block[static_cast<size_t>(k + j)] ^= swapped;
    }
  }
}

// Fills in the rows from the columns, 64 × 64 modules at a time, or 32 × 32 for a symbol that
// small (versions 1 to 3).
void RowsFromColumns(PackedSymbol& packed) {
  const int words = LineWords(packed.n);
  const size_t size = packed.n <= 32 ? 32 : 64;
  std::array<uint64_t, 64> block;
  for (int a = 0; a < words; ++a) {
    for (int b = 0; b < words; ++b) {
      for (size_t i = 0; i < size; ++i) block[i] = packed.columns[64 * a + i].words[b];
      Transpose(block, static_cast<int>(size));
      for (size_t i = 0; i < size; ++i) packed.rows[64 * b + i].words[a] = block[i];
    }
  }
}

// The codeword bits most significant first, then 0s for the remainder modules.
class BitReader {
 public:
  explicit BitReader(const Codewords& codewords)
      : next_(codewords.data()), end_(codewords.data() + codewords.size()) {}

  // The next n bits (1 <= n <= 16 after a Refill), the first the most significant.
  uint64_t Take(int n) {
    const uint64_t bits = buffer_ >> (64 - n);
    buffer_ <<= n;
    held_ -= n;
    return bits;
  }

  // Holds at least 56 bits after this.
  void Refill() {
    if (end_ - next_ >= 8) {
      // Eight bytes at once, placed after the bits held: the whole bytes among them count as
      // read, and the bits of the last, partly placed one are its own, placed again next time.
      buffer_ |= LoadBe64(next_) >> held_;
      next_ += (63 - held_) >> 3;
      held_ |= 56;
      return;
    }
    for (; held_ < 56; held_ += 8) {
      const uint64_t byte = next_ < end_ ? *next_++ : 0;
      buffer_ |= byte << (56 - held_);
    }
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  uint64_t buffer_ = 0;  // the bits to come, from the most significant bit down
  int held_ = 0;
};

// Eight bits of the stream (the first the most significant) dealt to a column pair, four rows:
// bits 0-3 the right column's, bits 8-11 the left column's; the first pair goes to bit 0, or to
// bit 3 when the pair climbs.
using PairTable = std::array<uint16_t, 256>;

constexpr PairTable MakePairTable(bool climbing) {
  PairTable table{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    for (unsigned pair = 0; pair < 4; ++pair) {
      const unsigned row = climbing ? 3 - pair : pair;
      const unsigned right = byte >> (7 - 2 * pair) & 1;
      const unsigned left = byte >> (6 - 2 * pair) & 1;
      table[byte] = static_cast<uint16_t>(table[byte] | right << row | left << (8 + row));
    }
  }
  return table;
}

constexpr PairTable kDescendingPairs = MakePairTable(false);
constexpr PairTable kClimbingPairs = MakePairTable(true);

// Eight bits as eight cells of 0 or 1, bit j becoming byte j.
constexpr std::array<uint64_t, 256> MakeCellsOfBits() {
  std::array<uint64_t, 256> cells{};
  for (unsigned bits = 0; bits < 256; ++bits) {
    for (unsigned j = 0; j < 8; ++j) cells[bits] |= uint64_t{bits >> j & 1} << (8 * j);
  }
  return cells;
}

constexpr std::array<uint64_t, 256> kCellsOfBits = MakeCellsOfBits();

}  // namespace

void PackFunctionAndData(const ModuleMatrix& matrix, PackedSymbol& dark, PackedSymbol& data) {
  // An unset cell has bit 0 set too.
  PackColumns(
      matrix,
      [](uint64_t low, uint64_t high) {
        return std::array<uint64_t, 2>{low & ~high, high};
      },
      dark, data);
  RowsFromColumns(data);
}

void PlaceDataBits(const PackedLines& data, const Codewords& codewords, PackedSymbol& symbol) {
  const int n = data.n;
  const unsigned chunks = static_cast<unsigned>(n + 7) / 8;
  BitReader reader(codewords);
  [[maybe_unused]] size_t placed = 0;
  bool upward = true;
  for (int x = n - 1; x > 0; x -= 2) {
    if (x == 6) x = 5;  // the column pairs step over the vertical timing pattern
    ModuleLine& rightColumn = symbol.columns[static_cast<size_t>(x)];
    ModuleLine& leftColumn = symbol.columns[static_cast<size_t>(x - 1)];
    const ModuleLine& rightData = data.columns[static_cast<size_t>(x)];
    const ModuleLine& leftData = data.columns[static_cast<size_t>(x - 1)];
    // Eight rows at a time: a bit to the right module of a row, then one to the left.
    for (unsigned step = 0; step < chunks; ++step) {
      const unsigned y0 = 8 * (upward ? chunks - 1 - step : step);
      const unsigned word = y0 / 64;
      const unsigned shift = y0 % 64;
      const uint64_t rightFree = rightData.words[word] >> shift & 0xFF;
      const uint64_t leftFree = leftData.words[word] >> shift & 0xFF;
      uint64_t right = 0;
      uint64_t left = 0;
      reader.Refill();
      if ((rightFree & leftFree) == 0xFF) {
        // Both columns free for all eight rows: sixteen bits, two table lookups.
        const uint64_t bits = reader.Take(16);
        const PairTable& pairs = upward ? kClimbingPairs : kDescendingPairs;
        const uint64_t first = pairs[bits >> 8];
        const uint64_t second = pairs[bits & 0xFF];
        const uint64_t both = upward ? first << 4 | second : first | second << 4;
        right = both & 0xFF;
        left = both >> 8;
        placed += 16;
      } else {
        // Only the rows with a free module, in the pair's direction.
        for (uint64_t rows = rightFree | leftFree; rows != 0;) {
          const int row = upward ? 63 - std::countl_zero(rows) : std::countr_zero(rows);
          rows &= ~(uint64_t{1} << row);
          if ((rightFree >> row & 1) != 0) {
            right |= reader.Take(1) << row;
            ++placed;
          }
          if ((leftFree >> row & 1) != 0) {
            left |= reader.Take(1) << row;
            ++placed;
          }
        }
      }
      rightColumn.words[word] |= right << shift;
      leftColumn.words[word] |= left << shift;
    }
    upward = !upward;
  }
  // Every bit found a module, and at most 7 remainder modules are left over.
  LUMVARO_CHECK(placed >= 8 * codewords.size() && placed - 8 * codewords.size() <= 7);
  RowsFromColumns(symbol);
}

ModuleMatrix UnpackWithQuietZone(const PackedSymbol& packed) {
  const auto n = static_cast<size_t>(packed.n);
  constexpr auto kQuiet = static_cast<size_t>(kQuietZone);
  ModuleMatrix matrix;
  matrix.side = packed.n + 2 * kQuietZone;
  const auto side = static_cast<size_t>(matrix.side);
  matrix.cells.reserve(side * side);
  matrix.cells.insert(matrix.cells.end(), kQuiet * side, kLight);
  // A column with its quiet zone above and below, in whole groups of 8 cells.
  std::array<uint8_t, kQuiet + kModuleLineBits + kQuiet> column{};
  for (size_t x = 0; x < n; ++x) {
    const ModuleLine& line = packed.columns[x];
    for (size_t y = 0; y < n; y += 8) {
      StoreLe64(&column[kQuiet + y], kCellsOfBits[line.words[y / 64] >> y % 64 & 0xFF]);
    }
    // The last group's cells past the symbol are clear bits; the quiet zone below starts there.
    std::memset(&column[kQuiet + n], kLight, kQuiet);
    matrix.cells.insert(matrix.cells.end(), column.begin(), column.begin() + side);
  }
  matrix.cells.insert(matrix.cells.end(), kQuiet * side, kLight);
  return matrix;
}
