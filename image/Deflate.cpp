// The component's own deflater. A QR image is a few hundred distinct scanlines, each repeated
// for the pixel rows of its module: here a repeated scanline costs one back-reference per 258
// bytes and no search, the scanlines are asked for as they are needed (the image is never held),
// and only the first scanline of each module row is matched byte by byte. General-purpose
// compressors search every byte of every copy.
//
// The parts follow well-known designs: hash chains with lazy matching as in zlib's deflate;
// Huffman codes in named steps (sort, Moffat and Katajainen's in-place lengths, canonical codes)
// as in libdeflate, with package-merge for the rare code longer than deflate allows; a stored
// block wherever it is shorter. Test builds check the invariants an inflater relies on: every code
// complete and within its length limit, and every block exactly the size computed for it. This
// file is the zlib frame around them; the deflater is in image/deflate/ (Deflater.h first).
#include "image/Deflate.h"

#include <cassert>

#include "base/ByteOrder.h"
#include "image/deflate/BitWriter.h"
#include "image/deflate/Deflater.h"
#include "image/deflate/Format.h"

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
  out.resize(out.size() + 4);
  StoreBe32(out.data() + out.size() - 4, adler);
}
