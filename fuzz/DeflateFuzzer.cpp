// Feeds the scanline deflater alone with structured images: random scanlines, lines repeating the
// line above (announced by the source or left for the deflater to find), strides from 2 to 4097
// bytes, lines of one byte value, two-valued lines as a QR raster has, high-entropy data that
// stored blocks win, sizes that cross block boundaries, and the places searched all, every k-th
// or any. Every stream must inflate, by zlib and
// by libdeflate (which refuses over-full and incomplete codes), to exactly the scanlines, and be
// no longer than their stored form with a few bytes more per block and the zlib frame.
#include <fuzzer/FuzzedDataProvider.h>
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "FuzzCheck.h"
#include "image/Deflate.h"

namespace {

constexpr size_t kMostBytes = 600000;  // enough for several blocks of every kind

// The image as runs of equal lines.
struct Image {
  size_t stride = 0;
  std::vector<uint8_t> bytes;
  std::vector<size_t> runEnd;  // per line: the end of the run of copies it belongs to
  bool announceRuns = false;
  std::vector<uint8_t> searched;  // the offsets the deflater alone searches; empty: all
};

void AddLines(Image& image, const std::vector<uint8_t>& line, size_t copies) {
  const size_t first = image.bytes.size() / image.stride;
  for (size_t c = 0; c < copies; ++c)
    image.bytes.insert(image.bytes.end(), line.begin(), line.end());
  image.runEnd.resize(first + copies, first + copies);
}

Image MakeImage(FuzzedDataProvider& input) {
  Image image;
  switch (input.ConsumeIntegralInRange(0, 9)) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 4:
      image.stride = input.ConsumeIntegralInRange<size_t>(2, 64);
      break;
    case 5:
    case 6:
    case 7:
      image.stride = input.ConsumeIntegralInRange<size_t>(65, 600);
      break;
    default:
      image.stride = input.ConsumeIntegralInRange<size_t>(601, 4097);
  }
  image.announceRuns = input.ConsumeBool();
  switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0:
      break;
    case 1: {  // every k-th offset from a start, as a raster's module edges
      image.searched.assign(image.stride, 0);
      const size_t step = input.ConsumeIntegralInRange<size_t>(1, 64);
      for (size_t at = input.ConsumeIntegralInRange<size_t>(0, 7); at < image.stride; at += step)
        image.searched[at] = 1;
      break;
    }
    default:  // flags from the input
      image.searched.assign(image.stride, 0);
      for (uint8_t& flag : image.searched) flag = input.ConsumeBool() ? 1 : 0;
  }
  std::minstd_rand random(input.ConsumeIntegral<uint32_t>());
  std::vector<uint8_t> line(image.stride, 0);
  while (input.remaining_bytes() > 0 && image.bytes.size() < kMostBytes) {
    const size_t room = (kMostBytes - image.bytes.size()) / image.stride + 1;
    switch (input.ConsumeIntegralInRange(0, 6)) {
      case 0: {  // bytes from the input
        const std::vector<uint8_t> given = input.ConsumeBytes<uint8_t>(image.stride);
        std::copy(given.begin(), given.end(), line.begin());
        AddLines(image, line, 1);
        break;
      }
      case 1:  // copies of the last line
        AddLines(image, line, std::min(room, input.ConsumeIntegralInRange<size_t>(1, 400)));
        break;
      case 2:  // one byte value
        std::fill(line.begin(), line.end(), input.ConsumeIntegral<uint8_t>());
        AddLines(image, line, 1);
        break;
      case 3: {  // the last line with its head, tail or a middle byte changed
        const size_t at = input.PickValueInArray({size_t{0}, image.stride - 1, image.stride / 2});
        line[at] = static_cast<uint8_t>(line[at] + 1 + input.ConsumeIntegral<uint8_t>() % 255);
        AddLines(image, line, 1);
        break;
      }
      case 4: {  // noise that does not compress, many lines
        const size_t lines = std::min(room, input.ConsumeIntegralInRange<size_t>(1, 200));
        for (size_t l = 0; l < lines; ++l) {
          for (uint8_t& byte : line) byte = static_cast<uint8_t>(random() >> 7);
          AddLines(image, line, 1);
        }
        break;
      }
      default: {  // a scaled QR row: runs of 0x00 and 0xFF with mixed bytes between, then copies
        line[0] = 0;
        for (size_t i = 1; i < image.stride; ++i) {
          const uint32_t r = random();
          line[i] = r % 5 == 0 ? static_cast<uint8_t>(r >> 8) : (r & 0x100 ? 0xFF : 0x00);
        }
        AddLines(image, line, std::min(room, input.ConsumeIntegralInRange<size_t>(1, 40)));
      }
    }
  }
  return image;
}

void CopyLine(void* context, size_t line, uint8_t* out) {
  const auto& image = *static_cast<const Image*>(context);
  std::memcpy(out, image.bytes.data() + line * image.stride, image.stride);
}

size_t CopiesEnd(void* context, size_t line) {
  const auto& image = *static_cast<const Image*>(context);
  return image.announceRuns ? image.runEnd[line] : line + 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider input(data, size);
  constexpr DeflateEffort kEfforts[] = {{1, 3, 3}, {4, 16, 16}, {8, 32, 32}, {64, 258, 258}};
  const DeflateEffort effort = input.PickValueInArray(kEfforts);
  Image image = MakeImage(input);
  const size_t total = image.bytes.size();

  ScanlineSource source;
  source.stride = image.stride;
  source.lines = total / image.stride;
  source.context = &image;
  source.copyLine = CopyLine;
  source.copiesEnd = CopiesEnd;
  if (!image.searched.empty()) source.searchedOffsets = image.searched.data();
  deflater::CallMemory memory;
  deflater::OutputBytes stream;
  AppendZlibStream(source, effort, memory, stream);

  // No longer than the stored form (5 bytes per 65,535), one more byte of alignment and up to 5
  // bytes of a stored header at each block's end (a block ends after 32,768 symbols, so at
  // least every 32,768 bytes), and the zlib frame.
  const size_t storedBlocks = std::max<size_t>(1, (total + 65534) / 65535);
  const size_t blocks = total / 32768 + 1;
  CHECK(stream.size() <= total + 5 * storedBlocks + 6 * blocks + 6);

  std::vector<uint8_t> inflated(total + 1);
  uLongf inflatedSize = static_cast<uLongf>(inflated.size());
  CHECK(uncompress(inflated.data(), &inflatedSize, stream.data(),
                   static_cast<uLong>(stream.size())) == Z_OK);
  CHECK(inflatedSize == total);
  CHECK(std::equal(image.bytes.begin(), image.bytes.end(), inflated.begin()));

  libdeflate_decompressor* strict = libdeflate_alloc_decompressor();
  CHECK(strict != nullptr);
  size_t inflatedBytes = 0;
  std::fill(inflated.begin(), inflated.end(), 0xA5);
  const libdeflate_result result = libdeflate_zlib_decompress(
      strict, stream.data(), stream.size(), inflated.data(), inflated.size(), &inflatedBytes);
  libdeflate_free_decompressor(strict);
  CHECK(result == LIBDEFLATE_SUCCESS);
  CHECK(inflatedBytes == total);
  CHECK(std::equal(image.bytes.begin(), image.bytes.end(), inflated.begin()));
  return 0;
}
