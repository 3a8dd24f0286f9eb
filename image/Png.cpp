#include "image/Png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "base/ByteOrder.h"
#include "image/Deflate.h"
#include "image/RowPacker.h"

namespace {

// How hard the deflater looks for matches in the rows that do not repeat the row above: a module
// row's first scanline. Eight candidates, and 32 bytes (four modules of 8 pixels) as a match
// long enough to stop looking and to take without a lazy look at the next place.
constexpr DeflateEffort kPngCompression{.searchDepth = 8, .searchEnough = 32, .lazyEnough = 32};

constexpr std::array<uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kChunkFrame = 12;  // length, type and CRC around a chunk's data
constexpr size_t kHeaderData = 13;

// Writes the length, type and CRC around a chunk whose data is already in place; returns where the
// next chunk starts.
uint8_t* FinishChunk(uint8_t* chunk, const char (&type)[5], size_t dataSize) {
  StoreBe32(chunk, static_cast<uint32_t>(dataSize));
  std::memcpy(chunk + 4, type, 4);
  StoreBe32(chunk + 8 + dataSize, libdeflate_crc32(0, chunk + 4, 4 + dataSize));
  return chunk + kChunkFrame + dataSize;
}

// libdeflate picks its CRC-32 and Adler-32 routines for the processor at their first call and
// stores them in globals without synchronisation, so two first calls on two threads race. One
// call of each under a static's guard settles them; every later call only reads.
void PrepareChecksums() {
  static const bool prepared = [] {
    const uint8_t byte = 0;
    libdeflate_crc32(0, &byte, 1);
    libdeflate_adler32(1, &byte, 1);
    return true;
  }();
  static_cast<void>(prepared);
}

// The raster's scanlines for the deflater: a module row is packed once, and its other pixel rows
// copy it. Two packed rows are kept: the deflater reads a run of copies and the line after it.
struct RasterScanlines {
  const RowPacker& packer;
  std::array<std::unique_ptr<uint8_t[]>, 2> packed;
  std::array<size_t, 2> packedRow = {SIZE_MAX, SIZE_MAX};
  size_t older = 0;  // the slot packed before the other
};

void CopyScanline(void* context, size_t line, uint8_t* out) {
  auto& scanlines = *static_cast<RasterScanlines*>(context);
  const size_t moduleRow = line / scanlines.packer.moduleSize;
  size_t slot = moduleRow == scanlines.packedRow[0] ? 0 : 1;
  if (moduleRow != scanlines.packedRow[slot]) {
    slot = scanlines.older;
    PackModuleRow(scanlines.packer, moduleRow, scanlines.packed[slot].get());
    scanlines.packedRow[slot] = moduleRow;
    scanlines.older = 1 - slot;
  }
  std::memcpy(out, scanlines.packed[slot].get(), scanlines.packer.stride);
}

size_t ModuleRowEnd(void* context, size_t line) {
  const size_t moduleSize = static_cast<RasterScanlines*>(context)->packer.moduleSize;
  return (line / moduleSize + 1) * moduleSize;
}

// Room for the whole PNG at once, so that the buffer is not moved while it grows: a repeated
// scanline costs a back-reference per 258 bytes, each its distance's extra bits and about two bits
// for its length and distance codes (a block of runs codes them short), and a module row's first
// scanline a quarter of its bytes. The room lies in the call's block until the host has its copy,
// so it is kept close: W4 at the largest size holds it beside the deflater's memory and that copy.
size_t ExpectedPngSize(const RowPacker& packer) {
  const size_t side = packer.modules * packer.moduleSize;
  size_t distanceBits = 0;  // a line up: codes of 2^(n+1) + 1 to 2^(n+2) carry n extra bits
  while ((size_t{4} << distanceBits) < packer.stride) ++distanceBits;
  const size_t references = side * ((packer.stride + 257) / 258);
  return 256 + references * (distanceBits + 2) / 8 + packer.modules * packer.stride / 4;
}

}  // namespace

PngImage EncodePng(SymbolRaster raster) {
  if (raster.moduleSize <= 0 || raster.matrix.side <= 0) return {};
  PrepareChecksums();
  const auto side = static_cast<uint32_t>(ImageSide(raster));

  // The chunks are written around the zlib stream, which goes straight into place.
  try {
    const RowPacker packer = MakeRowPacker(raster);
    // Most bytes of a scanline lie inside a module and equal the byte before them, so a match
    // that would begin there is found at the module's start or the byte after, and extended back
    // to it.
    const std::vector<uint8_t> searched = ModuleStartOffsets(raster);
    raster = {};
    // The room is asked for with the deflater's memory; the few bytes before the stream (the
    // chunks before it and the zlib header) wait in one small array and move there then.
    PngImage image(ExpectedPngSize(packer));
    deflater::OutputBytes& png = image.bytes;
    png.reserve(kSignature.size() + kChunkFrame + kHeaderData + 8 + 2);
    png.assign(kSignature.begin(), kSignature.end());
    png.resize(kSignature.size() + kChunkFrame + kHeaderData);
    uint8_t* header = png.data() + kSignature.size() + 8;
    StoreBe32(header, side);
    StoreBe32(header + 4, side);
    header[8] = 1;   // bit depth
    header[9] = 0;   // greyscale
    header[10] = 0;  // deflate
    header[11] = 0;  // adaptive filtering, every scanline with filter type 0
    header[12] = 0;  // not interlaced
    FinishChunk(png.data() + kSignature.size(), "IHDR", kHeaderData);

    const size_t idat = png.size();
    png.resize(idat + 8);
    RasterScanlines scanlines{
        packer,
        {std::make_unique_for_overwrite<uint8_t[]>(packer.stride + kPackSlack),
         std::make_unique_for_overwrite<uint8_t[]>(packer.stride + kPackSlack)}};
    ScanlineSource source;
    source.stride = packer.stride;
    source.lines = side;
    source.context = &scanlines;
    source.copyLine = CopyScanline;
    source.copiesEnd = ModuleRowEnd;
    if (!searched.empty()) source.searchedOffsets = searched.data();
    AppendZlibStream(source, kPngCompression, *image.memory, png);
    const size_t streamSize = png.size() - idat - 8;
    png.resize(png.size() + 4 + kChunkFrame);
    FinishChunk(png.data() + idat, "IDAT", streamSize);
    FinishChunk(png.data() + idat + kChunkFrame + streamSize, "IEND", 0);
    return image;
  } catch (const std::bad_alloc&) {
    return {};
  }
}
