#include "image/Raster.h"

#include <algorithm>
#include <cstring>
#include <utility>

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
      const auto word = static_cast<uint32_t>(pending_ >> bits_);
      out_[0] = static_cast<uint8_t>(word >> 24);
      out_[1] = static_cast<uint8_t>(word >> 16);
      out_[2] = static_cast<uint8_t>(word >> 8);
      out_[3] = static_cast<uint8_t>(word);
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
void PackEachModule(const SymbolRaster& raster, size_t moduleRow, uint8_t* pixels) {
  const size_t modules = static_cast<size_t>(raster.matrix.side);
  const size_t scale = static_cast<size_t>(raster.moduleSize);
  ScanlinePacker packer(pixels);
  for (size_t column = 0; column < modules; ++column) {
    packer.Run(raster.matrix.cells[column * modules + moduleRow] != kDark, scale);
  }
  packer.Finish();
}

// A group of g modules ends on a byte boundary when g x moduleSize is a multiple of 8: g is 8
// over the greatest power of two (at most 8) dividing moduleSize. The table costs 2^g entries to
// make, so a small image with an odd module size packs its few rows one module at a time.
void MakeGroupTable(SymbolRaster& raster) {
  const auto scale = static_cast<size_t>(raster.moduleSize);
  const size_t modules = static_cast<size_t>(raster.matrix.side);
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
  raster.groupModules = groupModules;
  raster.groupBytes = groupBytes;
  raster.groupTable.assign(entries * kGroupEntryBytes, 0);
  for (size_t entry = 0; entry < entries; ++entry) {
    ScanlinePacker packer(raster.groupTable.data() + entry * kGroupEntryBytes);
    for (int m = groupModules - 1; m >= 0; --m) packer.Run(((entry >> m) & 1) != 0, scale);
    packer.Finish();
  }
}

// The light modules of 8 rows of one column, from its cells (kLight 0, kDark 1), as the 8 bytes
// of a word: byte k is 1 where row `row` + k is light.
uint64_t LightRowsOfColumn(const uint8_t* column, size_t row) {
  constexpr uint64_t kOnes = 0x0101010101010101u;
  uint64_t cells = 0;
  std::memcpy(&cells, column + row, 8);
  return (cells & kOnes) ^ kOnes;
}

// Transposes the column-major cells into rows of bits, 8 rows by 8 columns at a time: byte k of
// the sum of the columns' words shifted by their place in the byte is row k's byte.
void MakeRowBits(SymbolRaster& raster) {
  const auto modules = static_cast<size_t>(raster.matrix.side);
  // Whole blocks of eight rows: a symbol with its quiet zone has 29 modules or more.
  LUMVARO_CHECK(modules >= 8);
  const uint8_t* cells = raster.matrix.cells.data();
  raster.rowBytes = (modules + 7) / 8;
  raster.rowBits.assign(modules * raster.rowBytes, 0);
  uint8_t* bits = raster.rowBits.data();
  const size_t rowBytes = raster.rowBytes;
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
#pragma GCC unroll 8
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

void ScaleToRaster(SymbolRaster& raster, ModuleMatrix matrix, int16_t moduleSize) {
  // The driver never asks for this; an empty raster keeps a negative size out of the scanlines.
  if (moduleSize <= 0 || matrix.side <= 0) {
    raster = SymbolRaster{};
    return;
  }
  const size_t side = static_cast<size_t>(matrix.side) * static_cast<size_t>(moduleSize);
  raster.matrix = std::move(matrix);
  raster.moduleSize = moduleSize;
  raster.side = static_cast<int32_t>(side);
  raster.stride = 1 + (side + 7) / 8;
  MakeGroupTable(raster);
  if (!raster.groupTable.empty()) MakeRowBits(raster);
}

namespace {

// Whole groups of kModules modules of the module row from column 0 while a full table entry fits
// before `end` (the bytes past a group are overwritten by the next); returns the first column not
// packed.
template <size_t kModules>
size_t PackGroups(const SymbolRaster& raster, size_t moduleRow, uint8_t*& out, const uint8_t* end) {
  const size_t modules = static_cast<size_t>(raster.matrix.side);
  const uint8_t* bits = raster.rowBits.data() + moduleRow * raster.rowBytes;
  const uint8_t* table = raster.groupTable.data();
  const size_t groupBytes = raster.groupBytes;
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

void PackModuleRow(const SymbolRaster& raster, size_t moduleRow, uint8_t* scanline, size_t slack) {
  scanline[0] = 0;  // filter type: none
  if (raster.groupTable.empty()) return PackEachModule(raster, moduleRow, scanline + 1);
  const size_t modules = static_cast<size_t>(raster.matrix.side);
  const auto groupModules = static_cast<size_t>(raster.groupModules);
  uint8_t* out = scanline + 1;
  const uint8_t* const end = scanline + raster.stride;
  const uint8_t* const room = end + slack;
  size_t column = 0;
  switch (groupModules) {
    case 1:
      column = PackGroups<1>(raster, moduleRow, out, room);
      break;
    case 2:
      column = PackGroups<2>(raster, moduleRow, out, room);
      break;
    case 4:
      column = PackGroups<4>(raster, moduleRow, out, room);
      break;
    default:
      column = PackGroups<8>(raster, moduleRow, out, room);
      break;
  }
  // The rest, the last group padded with dark modules, whose zero bits are the pad bits.
  const uint8_t* bits = raster.rowBits.data() + moduleRow * raster.rowBytes;
  for (; column < modules; column += groupModules) {
    const size_t entry =
        (bits[column / 8] >> (8 - groupModules - column % 8)) & ((size_t{1} << groupModules) - 1);
    const uint8_t* entryBytes = raster.groupTable.data() + entry * kGroupEntryBytes;
    if (room - out >= static_cast<ptrdiff_t>(kGroupEntryBytes)) {
      std::memcpy(out, entryBytes, kGroupEntryBytes);
      out += raster.groupBytes;
      continue;
    }
    const size_t take = std::min<size_t>(raster.groupBytes, static_cast<size_t>(end - out));
    std::memcpy(out, entryBytes, take);
    out += take;
  }
}

std::vector<uint8_t> ModuleStartOffsets(const SymbolRaster& raster) {
  const auto scale = static_cast<size_t>(raster.moduleSize);
  std::vector<uint8_t> starts(raster.stride, 0);
  starts[0] = 1;
  // The byte after a mid-byte edge begins the module's whole bytes. In a large image of small
  // modules its matches mostly take the place of longer ones from the next edge, and it adds a
  // third more places to hash: there it is left out. Measured on the 203 images of
  // scripts/png-sizes.sh, that made the set smaller and no image larger.
  constexpr int32_t kLargeImageSide = 2000;
  constexpr size_t kLargeModule = 64;
  const bool searchByteAfter = raster.side < kLargeImageSide || scale >= kLargeModule;
  for (size_t module = 0; module < static_cast<size_t>(raster.matrix.side); ++module) {
    const size_t firstPixel = module * scale;
    const size_t edge = 1 + firstPixel / 8;
    starts[edge] = 1;
    if (firstPixel % 8 != 0 && searchByteAfter && edge + 1 < raster.stride) starts[edge + 1] = 1;
  }
  return starts;
}
