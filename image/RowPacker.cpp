#include "image/RowPacker.h"

#include <algorithm>
#include <cstring>

#include "base/ByteOrder.h"
#include "base/Checks.h"

namespace {

// Packs runs of equal pixels into a scanline, most significant bit first: a light pixel is bit 1.
// Pixels gather in a 64-bit word and leave it four bytes at a time.
class ScanlinePacker {
 public:
  explicit ScanlinePacker(uint8_t* pixels) : out_(pixels) {}

  void Run(bool light, size_t count) {
    if (count > kShortRun) return LongRun(light, count);
    // Bits already written sit above the pending ones and are shifted out unread.
    pending_ = pending_ << count | (light ? (uint64_t{1} << count) - 1 : 0);
    bits_ += count;
    if (bits_ >= 32) {
      bits_ -= 32;
      StoreBe32(out_, static_cast<uint32_t>(pending_ >> bits_));
      out_ += 4;
    }
  }

  // Writes what is pending, the last byte's unused low bits 0.
  void Finish() {
    for (; bits_ >= 8; bits_ -= 8) *out_++ = static_cast<uint8_t>(pending_ >> (bits_ - 8));
    if (bits_ > 0) *out_++ = static_cast<uint8_t>(pending_ << (8 - bits_));
    bits_ = 0;
  }

 private:
  // Fewer than 32 bits are pending between runs, so a short run still fits the 64-bit word.
  static constexpr size_t kShortRun = 24;

  // Completes the pending bytes, then whole bytes at once.
  void LongRun(bool light, size_t count) {
    const size_t head = (8 - bits_ % 8) % 8;
    Run(light, head);
    count -= head;
    Finish();
    std::memset(out_, light ? 0xFF : 0x00, count / 8);
    out_ += count / 8;
    Run(light, count % 8);
  }

  uint8_t* out_;
  uint64_t pending_ = 0;
  size_t bits_ = 0;
};

// Packs one module row a module at a time.
void PackEachModule(const RowPacker& packer, size_t moduleRow, uint8_t* pixels) {
  const uint8_t* bits = packer.rowBits.data() + moduleRow * packer.rowBytes;
  ScanlinePacker pixelRuns(pixels);
  for (size_t column = 0; column < packer.modules; ++column) {
    pixelRuns.Run(((bits[column / 8] >> (7 - column % 8)) & 1) != 0, packer.moduleSize);
  }
  pixelRuns.Finish();
}

// A group of g modules ends on a byte boundary when g x moduleSize is a multiple of 8: g is 8
// over the greatest power of two (at most 8) dividing moduleSize. The table costs 2^g entries to
// make, so a small image with an odd module size packs its few rows one module at a time.
void MakeGroupTable(RowPacker& packer) {
  const size_t scale = packer.moduleSize;
  const size_t modules = packer.modules;
  // What making the table may cost, in module lookups: a quarter of packing the rows.
  const size_t budget = modules * modules / 4;
  const auto cost = [](int group) { return (size_t{1} << group) * static_cast<size_t>(group); };
  int groupModules = 8 / static_cast<int>(std::min<size_t>(8, scale & (~scale + 1)));
  size_t groupBytes = scale * static_cast<size_t>(groupModules) / 8;
  if (groupBytes > kGroupEntryBytes || cost(groupModules) > budget) return;
  // Larger groups take fewer lookups a row, up to a whole entry.
  while (groupModules < 8 && 2 * groupBytes <= kGroupEntryBytes &&
         cost(2 * groupModules) <= budget) {
    groupModules *= 2;
    groupBytes *= 2;
  }
  const size_t entries = size_t{1} << groupModules;
  packer.groupModules = groupModules;
  packer.groupBytes = groupBytes;
  packer.groupTable.assign(entries * kGroupEntryBytes, 0);
  for (size_t entry = 0; entry < entries; ++entry) {
    ScanlinePacker pixelRuns(packer.groupTable.data() + entry * kGroupEntryBytes);
    for (int m = groupModules - 1; m >= 0; --m) pixelRuns.Run(((entry >> m) & 1) != 0, scale);
    pixelRuns.Finish();
  }
}

// The light modules of 8 rows of one column, from its cells (kLight 0, kDark 1), as the 8 bytes
// of a word: byte k is 1 where row `row` + k is light.
uint64_t LightRowsOfColumn(const uint8_t* column, size_t row) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  return (LoadLe64(column + row) & kOnes) ^ kOnes;
}

// Transposes the column-major cells into rows of bits, 8 rows by 8 columns at a time: byte k of
// the sum of the columns' words shifted by their place in the byte is row k's byte.
void MakeRowBits(RowPacker& packer, const ModuleMatrix& matrix) {
  const size_t modules = packer.modules;
  const uint8_t* cells = matrix.cells.data();
  packer.rowBytes = (modules + 7) / 8;
  packer.rowBits.assign(modules * packer.rowBytes, 0);
  uint8_t* bits = packer.rowBits.data();
  const size_t rowBytes = packer.rowBytes;
  // Whole blocks of eight rows: a symbol with its quiet zone has 29 modules or more. Said to the
  // compiler too, whose code for the blocks is then shorter: without it W4 takes 0.2 % more.
  LUMVARO_CHECK(modules >= 8);
  if (modules < 8) return;
  // Unrolled: without it W3 takes +0.7 %, W4 +0.5 % instructions. Under the 1 % a device must
  // pay, kept, as the deflater's greedy twin (TUNABLES.md), because W4 has no more room.
  const auto putRows = [rowBytes](uint8_t* out, uint64_t rows) {
#pragma GCC unroll 8
    for (size_t k = 0; k < 8; ++k) out[k * rowBytes] = static_cast<uint8_t>(rows >> (8 * k));
  };
  // Eight rows at a time; the last eight overlap the block before where the side is not a
  // multiple of eight, and write the same bytes again.
  const auto putBlock = [&](size_t row) {
    uint8_t* out = bits + row * rowBytes;
    const uint8_t* column = cells + row;
    size_t first = 0;
    for (; first + 8 <= modules; first += 8, column += 8 * modules) {
      uint64_t rows = 0;
      for (size_t c = 0; c < 8; ++c) rows |= LightRowsOfColumn(column + c * modules, 0) << (7 - c);
      putRows(out++, rows);
    }
    if (first < modules) {
      uint64_t rows = 0;
      for (size_t c = 0; first + c < modules; ++c) {
        rows |= LightRowsOfColumn(column + c * modules, 0) << (7 - c);
      }
      putRows(out, rows);
    }
  };
  for (size_t row = 0; row < modules; row += 8) putBlock(std::min(row, modules - 8));
}

}  // namespace

RowPacker MakeRowPacker(const SymbolRaster& raster) {
  RowPacker packer;
  if (raster.moduleSize <= 0 || raster.matrix.side <= 0) return packer;
  packer.modules = static_cast<size_t>(raster.matrix.side);
  packer.moduleSize = static_cast<size_t>(raster.moduleSize);
  packer.stride = ScanlineStride(raster);
  MakeRowBits(packer, raster.matrix);
  MakeGroupTable(packer);
  return packer;
}

namespace {

// Whole groups of kModules modules of the module row from column 0 while a full table entry fits
// before `end` (the bytes past a group are overwritten by the next); returns the first column not
// packed. One instantiation per group size, so that the shifts and masks are constants: with the
// size read at run time W1 takes +1.3 %, W2 +1.6 %, W3 +1.8 %, W4 +1.6 % instructions.
template <size_t kModules>
size_t PackGroups(const RowPacker& packer, size_t moduleRow, uint8_t*& out, const uint8_t* end) {
  const size_t modules = packer.modules;
  const uint8_t* bits = packer.rowBits.data() + moduleRow * packer.rowBytes;
  const uint8_t* table = packer.groupTable.data();
  const size_t groupBytes = packer.groupBytes;
  constexpr unsigned kGroupMask = (1u << kModules) - 1;
  // Whole bytes of the row's bits while every group in them has its full entry's room.
  const size_t byteRoom = 8 / kModules * groupBytes;
  const size_t lastByte = modules / 8;
  size_t byte = 0;
  for (; byte < lastByte &&
         end - out >= static_cast<ptrdiff_t>(byteRoom - groupBytes + kGroupEntryBytes);
       ++byte) {
    const unsigned light = bits[byte];
    for (size_t shift = 8; shift >= kModules; shift -= kModules) {
      std::memcpy(out, table + ((light >> (shift - kModules)) & kGroupMask) * kGroupEntryBytes,
                  kGroupEntryBytes);
      out += groupBytes;
    }
  }
  return byte * 8;
}

}  // namespace

void PackModuleRow(const RowPacker& packer, size_t moduleRow, uint8_t* scanline) {
  scanline[0] = 0;  // filter type: none
  if (packer.groupTable.empty()) return PackEachModule(packer, moduleRow, scanline + 1);
  const size_t modules = packer.modules;
  const auto groupModules = static_cast<size_t>(packer.groupModules);
  uint8_t* out = scanline + 1;
  const uint8_t* const room = scanline + packer.stride + kPackSlack;
  size_t column = 0;
  switch (groupModules) {
    case 1:
      column = PackGroups<1>(packer, moduleRow, out, room);
      break;
    case 2:
      column = PackGroups<2>(packer, moduleRow, out, room);
      break;
    case 4:
      column = PackGroups<4>(packer, moduleRow, out, room);
      break;
    default:
      column = PackGroups<8>(packer, moduleRow, out, room);
      break;
  }
  // The rest, the last group padded with dark modules, whose zero bits are the pad bits. A group
  // starts before the scanline's end, so its whole entry ends within the slack.
  const uint8_t* bits = packer.rowBits.data() + moduleRow * packer.rowBytes;
  for (; column < modules; column += groupModules) {
    const size_t entry =
        (bits[column / 8] >> (8 - groupModules - column % 8)) & ((size_t{1} << groupModules) - 1);
    std::memcpy(out, packer.groupTable.data() + entry * kGroupEntryBytes, kGroupEntryBytes);
    out += packer.groupBytes;
  }
}
