// The PNG scanlines of a raster, packed a module row at a time from each module row's light
// modules as bits. The packer is made from the raster and keeps what packing needs, so that the
// matrix can go once it is made; the image itself is never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "image/Raster.h"

constexpr size_t kGroupEntryBytes = 16;

struct RowPacker {
  size_t modules = 0;     // modules along a row (the matrix's side, quiet zone included)
  size_t moduleSize = 0;  // pixels along a module's side
  size_t stride = 0;      // bytes of a scanline (ScanlineStride)
  // Each module row's light modules as bits, the leftmost module the highest bit of its byte,
  // rowBytes bytes a row, the bits past the last module clear; made once, so that a group's
  // entry is a few bits of one byte rather than a cell read per module.
  size_t rowBytes = 0;
  std::vector<uint8_t> rowBits;
  // Where a few modules make whole bytes (groupModules of them, groupBytes bytes), the bytes of
  // every group of light and dark modules, kGroupEntryBytes apart, indexed by the group's light
  // modules as bits, the first module highest. Empty where modules are packed one at a time.
  int groupModules = 0;
  size_t groupBytes = 0;
  std::vector<uint8_t> groupTable;
};

// The packer of the raster's scanlines (empty for an empty raster).
RowPacker MakeRowPacker(const SymbolRaster& raster);

// Writes the scanline of every pixel row of module row `moduleRow` (stride bytes): the PNG
// filter-type byte 0, then the pixels packed most significant bit first from the left, bit 0
// dark and bit 1 light, the unused low bits of the last byte 0. It may write over the kPackSlack
// bytes past the scanline, so that whole table entries go to the end.
constexpr size_t kPackSlack = kGroupEntryBytes;
void PackModuleRow(const RowPacker& packer, size_t moduleRow, uint8_t* scanline);
