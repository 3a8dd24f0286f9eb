#include "qr/PackedSymbol.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <vector>

#include "qr/Checks.h"

namespace {

constexpr uint64_t kLowBitOfEachByte = 0x0101010101010101ULL;

// Eight cells at once: the cell at cells[j] is byte j of the word.
static_assert(std::endian::native == std::endian::little);
uint64_t Load8(const uint8_t* cells) {
  uint64_t word = 0;
  std::memcpy(&word, cells, sizeof word);
  return word;
}

// The low bits of the eight bytes of a word as eight bits, byte j becoming bit j.
uint64_t GatherBytes(uint64_t lowBits) { return lowBits * 0x0102040810204080ULL >> 56; }

// Packs the columns of the N × N modules into `first` and `second`; `split` turns eight cells
// into the two lines' bits, as the low bits of their bytes. Lines from N to the end of the last
// word are cleared.
template <typename Split>
void PackColumns(const ModuleMatrix& matrix, Split split, PackedSymbol& first,
                 PackedSymbol& second) {
  const int n = SymbolSide(matrix);
  const int words = LineWords(n);
  first.n = n;
  second.n = n;
  for (int x = 0; x < 64 * words; ++x) {
    ModuleLine& one = first.columns[static_cast<size_t>(x)];
    ModuleLine& other = second.columns[static_cast<size_t>(x)];
    for (int w = 0; w < words; ++w) {
      one.words[w] = 0;
      other.words[w] = 0;
    }
    if (x >= n) continue;
    // Reading past the symbol's last row is safe and reads light quiet-zone cells.
    const uint8_t* column =
        &matrix.cells[static_cast<size_t>((x + kQuietZone) * matrix.side + kQuietZone)];
    for (int y0 = 0; y0 < n; y0 += 8) {
      const auto [low, high] = split(Load8(column + y0));
      one.words[y0 / 64] |= GatherBytes(low) << (y0 % 64);
      other.words[y0 / 64] |= GatherBytes(high) << (y0 % 64);
    }
  }
}

// Transposes 64 × 64 bits in place: bit c of block[r] trades places with bit r of block[c]. The
// off-diagonal halves swap, then the quarters within each half, and so on down to single bits.
void Transpose64(std::array<uint64_t, 64>& block) {
  uint64_t mask = 0x00000000FFFFFFFFULL;
  for (int j = 32; j != 0; j >>= 1, mask ^= mask << j) {
    for (int k = 0; k < 64; k = (k + j + 1) & ~j) {
      const uint64_t swapped =
          (block[static_cast<size_t>(k)] >> j ^ block[static_cast<size_t>(k + j)]) & mask;
      block[static_cast<size_t>(k)] ^= swapped << j;
      block[static_cast<size_t>(k + j)] ^= swapped;
    }
  }
}

// Fills in the rows from the columns, 64 × 64 modules at a time.
void RowsFromColumns(PackedSymbol& packed) {
  const int words = LineWords(packed.n);
  std::array<uint64_t, 64> block;
  for (int a = 0; a < words; ++a) {
    for (int b = 0; b < words; ++b) {
      for (size_t i = 0; i < 64; ++i) block[i] = packed.columns[64 * a + i].words[b];
      Transpose64(block);
      for (size_t i = 0; i < 64; ++i) packed.rows[64 * b + i].words[a] = block[i];
    }
  }
}

// The codeword bits most significant first, then 0s for the remainder modules.
class BitReader {
 public:
  explicit BitReader(const Codewords& codewords)
      : next_(codewords.data()), end_(codewords.data() + codewords.size()) {}

  // The next n bits (n <= 16 after a Refill), the first the most significant.
  uint64_t Take(int n) {
    const uint64_t bits = buffer_ >> (64 - n);
    buffer_ <<= n;
    held_ -= n;
    return bits;
  }

  // Holds at least 57 bits after this.
  void Refill() {
    for (; held_ <= 56; held_ += 8) {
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

// Eight cells as eight bits, bit j becoming byte j.
uint64_t SpreadBits(uint64_t bits) {
  // Byte j keeps only bit j of a copy of the bits; adding 0x7F carries any set bit into bit 7.
  const uint64_t picked = (bits * kLowBitOfEachByte) & 0x8040201008040201ULL;
  return (picked + 0x7F7F7F7F7F7F7F7FULL) >> 7 & kLowBitOfEachByte;
}

}  // namespace

void PackFunctionAndData(const ModuleMatrix& matrix, PackedSymbol& dark, PackedSymbol& data) {
  // Bit 7 is set only in an unset cell, and an unset cell has bit 0 set too.
  PackColumns(
      matrix,
      [](uint64_t cells) {
        const uint64_t unset = cells >> 7 & kLowBitOfEachByte;
        return std::array<uint64_t, 2>{cells & ~unset & kLowBitOfEachByte, unset};
      },
      dark, data);
  RowsFromColumns(data);
}

void PackModules(const ModuleMatrix& matrix, PackedSymbol& packed) {
  PackedSymbol unused;
  PackColumns(
      matrix,
      [](uint64_t cells) {
        return std::array<uint64_t, 2>{cells & kLowBitOfEachByte, 0};
      },
      packed, unused);
  RowsFromColumns(packed);
}

void PlaceDataBits(const PackedSymbol& data, const Codewords& codewords, PackedSymbol& symbol) {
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
        for (int i = 0; i < 8; ++i) {
          const int row = upward ? 7 - i : i;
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

void Unpack(const PackedSymbol& packed, ModuleMatrix& matrix) {
  for (int x = 0; x < packed.n; ++x) {
    const ModuleLine& line = packed.columns[static_cast<size_t>(x)];
    uint8_t* column =
        &matrix.cells[static_cast<size_t>((x + kQuietZone) * matrix.side + kQuietZone)];
    for (int y0 = 0; y0 < packed.n; y0 += 8) {
      const uint64_t bits = line.words[static_cast<size_t>(y0 / 64)] >> (y0 % 64) & 0xFF;
      if (y0 + 8 <= packed.n) {
        const uint64_t cells = SpreadBits(bits);
        std::memcpy(column + y0, &cells, sizeof cells);
        continue;
      }
      for (int y = y0; y < packed.n; ++y) column[y] = static_cast<uint8_t>(bits >> (y - y0) & 1);
    }
  }
}
