#include "image/Png.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "os/Platform.h"

namespace {

// libdeflate's level for the image data (1 fastest to 12 smallest).
constexpr int kPngCompressionLevel = 7;

// Every pixel row of a module repeats the one above it, so a large image compresses to about a
// hundredth of its scanlines (a sixtieth at worst in our measurements). The output buffer tried
// first for it is a sixteenth of the scanlines, at least kFirstTryBytes; the worst-case bound,
// slightly above the scanlines' size, is allocated only when that does not hold the stream.
constexpr size_t kFirstTryBytes = 1 << 20;
constexpr size_t kFirstTryFraction = 16;

constexpr std::array<uint8_t, 8> kSignature = {137, 80, 78, 71, 13, 10, 26, 10};
constexpr size_t kChunkFrame = 12;  // length, type and CRC around a chunk's data
constexpr size_t kHeaderData = 13;

struct CompressorDeleter {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorDeleter>;

struct ZlibStream {
  std::unique_ptr<uint8_t[]> bytes;
  size_t size = 0;
};

ZlibStream Compress(libdeflate_compressor* compressor, const uint8_t* data, size_t size,
                    size_t capacity) {
  ZlibStream stream{std::make_unique_for_overwrite<uint8_t[]>(capacity), 0};
  stream.size = libdeflate_zlib_compress(compressor, data, size, stream.bytes.get(), capacity);
  return stream;
}

void PutBigEndian32(uint8_t* out, uint32_t value) {
  out[0] = static_cast<uint8_t>(value >> 24);
  out[1] = static_cast<uint8_t>(value >> 16);
  out[2] = static_cast<uint8_t>(value >> 8);
  out[3] = static_cast<uint8_t>(value);
}

// Writes the length, type and CRC around a chunk whose data is already in place; returns where the
// next chunk starts.
uint8_t* FinishChunk(uint8_t* chunk, const char (&type)[5], size_t dataSize) {
  PutBigEndian32(chunk, static_cast<uint32_t>(dataSize));
  std::memcpy(chunk + 4, type, 4);
  PutBigEndian32(chunk + 8 + dataSize, libdeflate_crc32(0, chunk + 4, 4 + dataSize));
  return chunk + kChunkFrame + dataSize;
}

}  // namespace

std::vector<uint8_t> EncodePng(const SymbolRaster& raster, std::u16string_view fileName) {
  if (raster.side <= 0 || !raster.scanlines) return {};
  const uint32_t side = static_cast<uint32_t>(raster.side);
  const size_t rawSize = static_cast<size_t>(side) * raster.stride;

  const Compressor compressor(libdeflate_alloc_compressor(kPngCompressionLevel));
  if (!compressor) return {};
  const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
  ZlibStream stream;
  if (bound > kFirstTryBytes) {
    stream = Compress(compressor.get(), raster.scanlines.get(), rawSize,
                      std::max(kFirstTryBytes, rawSize / kFirstTryFraction));
  }
  if (stream.size == 0) {
    stream.bytes.reset();
    stream = Compress(compressor.get(), raster.scanlines.get(), rawSize, bound);
  }
  if (stream.size == 0) return {};

  std::vector<uint8_t> png(kSignature.size() + 3 * kChunkFrame + kHeaderData + stream.size);
  std::copy(kSignature.begin(), kSignature.end(), png.begin());
  uint8_t* chunk = png.data() + kSignature.size();

  uint8_t* header = chunk + 8;
  PutBigEndian32(header, side);
  PutBigEndian32(header + 4, side);
  header[8] = 1;   // bit depth
  header[9] = 0;   // greyscale
  header[10] = 0;  // deflate
  header[11] = 0;  // adaptive filtering, every scanline with filter type 0
  header[12] = 0;  // not interlaced
  chunk = FinishChunk(chunk, "IHDR", kHeaderData);

  std::memcpy(chunk + 8, stream.bytes.get(), stream.size);
  chunk = FinishChunk(chunk, "IDAT", stream.size);
  FinishChunk(chunk, "IEND", 0);

  // The file copy is best effort: the caller gets the same bytes whether or not it was written.
  if (!fileName.empty()) os::WriteWholeFile(fileName, png.data(), png.size());
  return png;
}
