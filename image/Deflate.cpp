// The component's own deflater. A QR image is a few hundred distinct scanlines, each repeated
// for the pixel rows of its module: here a repeated scanline costs one back-reference per 258
// bytes and no search, the scanlines are asked for as they are needed (the image is never held),
// and only the first scanline of each module row is matched byte by byte. General-purpose
// compressors search every byte of every copy.
//
// The parts follow well-known designs: hash chains with lazy matching as in zlib's deflate;
// Huffman code lengths in named steps (sort, Moffat and Katajainen's in-place lengths, length
// limiting that keeps the code complete, canonical codes) as in libdeflate; a stored block
// wherever it is shorter. Test builds check the invariants an inflater relies on: every code
// complete and within its length limit, and every block exactly the size computed for it. This
// file is the zlib frame around them; the deflater is in image/deflate/ (Deflater.h first).
#include "image/Deflate.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "image/deflate/BitWriter.h"
#include "image/deflate/Deflater.h"
#include "image/deflate/Format.h"

namespace {

void CopyFromBuffer(void* context, size_t line, uint8_t* out) {
  const auto* source = static_cast<const std::pair<const uint8_t*, size_t>*>(context);
  std::memcpy(out, source->first + line * source->second, source->second);
}

}  // namespace

void AppendZlibStream(const ScanlineSource& source, DeflateEffort effort,
                      deflater::CallMemory& memory, deflater::OutputBytes& out) {
  assert(source.stride > 0 && source.stride <= deflater::kWindow);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary; check bits
  uint32_t adler = 1;
  {
    deflater::BitWriter writer(out);
    adler = deflater::DeflateScanlines(source, effort, memory, writer);
    writer.Finish();
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

void AppendZlibStream(const ScanlineSource& source, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  deflater::CallMemory memory;
  deflater::OutputBytes bytes;
  AppendZlibStream(source, effort, memory, bytes);
  out.insert(out.end(), bytes.begin(), bytes.end());
}

void AppendZlibStream(const uint8_t* scanlines, size_t stride, size_t lines, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  std::pair<const uint8_t*, size_t> buffer(scanlines, stride);
  ScanlineSource source;
  source.stride = stride;
  source.lines = lines;
  source.context = &buffer;
  source.copyLine = CopyFromBuffer;
  // copiesEnd stays null: nothing is known of any line.
  AppendZlibStream(source, effort, out);
}
