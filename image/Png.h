// PNG output: the raster as a 1-bit greyscale PNG.
#pragma once

#include <cstddef>
#include <memory>

#include "image/Raster.h"
#include "image/deflate/CallMemory.h"

// A PNG's bytes, in the call's one block (image/deflate/CallMemory.h) with the deflater's working
// memory: a host's C library sees one large block asked for and given back per call, not several
// whose sum it would give back to the system and fault in again at the next call. The block lives
// as long as the bytes.
struct PngImage {
  PngImage() = default;
  explicit PngImage(size_t room)
      : memory(std::make_unique<deflater::CallMemory>(room)),
        bytes(deflater::CarvedAllocator<uint8_t>(memory->Output())) {}
  PngImage(PngImage&&) = default;
  // Not assigned: the bytes must go before the block they lie in.
  PngImage& operator=(PngImage&&) = delete;

  std::unique_ptr<deflater::CallMemory> memory;
  deflater::OutputBytes bytes;  // destroyed before memory
};

// Returns the PNG of the raster (empty bytes only when memory runs out). The raster is taken
// over: once the packer holds its module rows as bits, its matrix goes, before the deflater asks
// for its memory.
PngImage EncodePng(SymbolRaster raster);
