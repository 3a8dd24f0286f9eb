#include "image/Raster.h"

#include <cstring>
#include <utility>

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
}

void PackModuleRow(const SymbolRaster& raster, size_t moduleRow, uint8_t* scanline) {
  const size_t modules = static_cast<size_t>(raster.matrix.side);
  const size_t scale = static_cast<size_t>(raster.moduleSize);
  scanline[0] = 0;  // filter type: none
  ScanlinePacker packer(scanline + 1);
  for (size_t column = 0; column < modules; ++column) {
    packer.Run(raster.matrix.cells[column * modules + moduleRow] != kDark, scale);
  }
  packer.Finish();
}
