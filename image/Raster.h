// The scaled image of a symbol: its matrix and the pixels a module, from which the PNG scanlines
// are packed a module row at a time. The image itself is never held.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qr/Types.h"

struct SymbolRaster {
  ModuleMatrix matrix;     // the finished symbol with its quiet zone
  int16_t moduleSize = 0;  // pixels along a module's side
  int32_t side = 0;        // pixels along the image's side: moduleSize x matrix.side
  size_t stride = 0;       // bytes of a scanline: the filter-type byte, then ceil(side / 8)
  // Where a few modules make whole bytes (groupModules of them, groupBytes bytes), the bytes of
  // every group of light and dark modules, kGroupEntryBytes apart, indexed by the group's light
  // modules as bits, the first module highest. Empty where modules are packed one at a time.
  int groupModules = 0;
  size_t groupBytes = 0;
  std::vector<uint8_t> groupTable;
  // Where groups are looked up: each module row's light modules as bits, the leftmost module the
  // highest bit of its byte, rowBytes bytes a row, the bits past the last module clear; made once,
  // so that a group's entry is a few bits of one byte rather than a cell read per module.
  size_t rowBytes = 0;
  std::vector<uint8_t> rowBits;
};

constexpr size_t kGroupEntryBytes = 16;

// Takes the finished matrix (quiet zone included) as the raster, moduleSize pixels a module.
void ScaleToRaster(SymbolRaster& raster, ModuleMatrix matrix, int16_t moduleSize);

// Writes the scanline of every pixel row of module row `moduleRow` (stride bytes): the PNG
// filter-type byte 0, then the pixels packed most significant bit first from the left, bit 0
// dark and bit 1 light, the unused low bits of the last byte 0. It may write over `slack` bytes
// past the scanline: with kPackSlack of them, whole table entries go to the end.
constexpr size_t kPackSlack = kGroupEntryBytes;
void PackModuleRow(const SymbolRaster& raster, size_t moduleRow, uint8_t* scanline,
                   size_t slack = 0);

// One flag per byte of a scanline, set where a match may begin: at the filter-type byte, and for
// each module at the byte where it begins and, if it begins inside that byte, the byte after (but
// not in a large image of small modules). Every other byte lies inside a module and equals the
// byte before it, or is the first whole byte of a module of a few bytes.
std::vector<uint8_t> ModuleStartOffsets(const SymbolRaster& raster);
