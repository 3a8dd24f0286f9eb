// The scanline deflater: every stream an independent inflater reads back to the same lines, from
// tiny inputs to repeated rows, incompressible noise, skewed byte frequencies and announced runs.
#include <gtest/gtest.h>
#include <lodepng.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "image/Deflate.h"
#include "support/Adler32.h"

namespace {

constexpr DeflateEffort kEfforts[] = {{1, 3, 3}, {8, 32, 32}, {64, 258, 258}};

// The stream appended to `stream`'s bytes as the PNG writer has it made: in a call's own block,
// behind what the output already holds.
void AppendThroughCallMemory(const ScanlineSource& source, DeflateEffort effort,
                             std::vector<uint8_t>& stream) {
  deflater::CallMemory memory;
  deflater::OutputBytes out(stream.begin(), stream.end());
  AppendZlibStream(source, effort, memory, out);
  stream.assign(out.begin(), out.end());
}

// An independent inflater reads `data` back from the stream, behind a valid zlib header and
// before its Adler-32.
void ExpectZlibStreamOf(const std::vector<uint8_t>& stream, const std::vector<uint8_t>& data,
                        DeflateEffort effort, size_t stride) {
  SCOPED_TRACE("effort " + std::to_string(effort.searchDepth) + ", stride " +
               std::to_string(stride));
  ASSERT_GE(stream.size(), 6u);
  EXPECT_EQ(stream[0], 0x78);
  EXPECT_EQ((stream[0] << 8 | stream[1]) % 31, 0);
  std::vector<uint8_t> inflated;
  EXPECT_EQ(lodepng::decompress(inflated, stream), 0u);
  EXPECT_TRUE(inflated == data);
  const uint32_t adler = uint32_t{stream[stream.size() - 4]} << 24 |
                         uint32_t{stream[stream.size() - 3]} << 16 |
                         uint32_t{stream[stream.size() - 2]} << 8 | stream[stream.size() - 1];
  EXPECT_EQ(adler, Adler32(data));
}

// Lines of `stride` bytes held in one buffer.
struct HeldLines {
  const uint8_t* bytes;
  size_t stride;
};

// The lines as the deflater's source; copiesEnd stays null: nothing is known of any line.
ScanlineSource SourceOf(HeldLines& held, size_t lines) {
  ScanlineSource source;
  source.stride = held.stride;
  source.lines = lines;
  source.context = &held;
  source.copyLine = [](void* context, size_t line, uint8_t* out) {
    const auto& [bytes, stride] = *static_cast<const HeldLines*>(context);
    std::copy_n(bytes + line * stride, stride, out);
  };
  return source;
}

// Deflates the rows of `stride` bytes of `data` with every effort and reads them back. Returns
// the largest stream.
size_t ExpectRoundTrip(const std::vector<uint8_t>& data, size_t stride) {
  HeldLines held{data.data(), stride};
  const ScanlineSource source = SourceOf(held, data.size() / stride);
  size_t largest = 0;
  for (const DeflateEffort effort : kEfforts) {
    std::vector<uint8_t> stream = {0xAB};  // appended to, not replaced
    AppendThroughCallMemory(source, effort, stream);
    EXPECT_EQ(stream[0], 0xAB);
    stream.erase(stream.begin());
    ExpectZlibStreamOf(stream, data, effort, stride);
    largest = std::max(largest, stream.size());
  }
  return largest;
}

std::vector<uint8_t> Noise(size_t size, uint32_t seed, int values = 256) {
  std::vector<uint8_t> data(size);
  std::minstd_rand random(seed);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>((random() >> 8) % values);
  return data;
}

TEST(AppendZlibStream, KeepsTinyAndEmptyInputs) {
  ExpectRoundTrip({}, 1);
  ExpectRoundTrip({0}, 1);
  ExpectRoundTrip({0, 0xFF}, 2);
  // Rows of two bytes that repeat: a run too short for one back-reference.
  ExpectRoundTrip({0, 7, 0, 7}, 2);
  ExpectRoundTrip({0, 7, 0, 7, 0, 7, 0, 7, 0, 7}, 2);
}

// Rows that repeat the row above, in runs of every length, with neighbours that share a head or a
// tail with them: the back-references across row ends must stop exactly where the bytes differ.
TEST(AppendZlibStream, KeepsRepeatedRowsAndTheirNeighbours) {
  for (const size_t stride : {3u, 5u, 38u, 259u, 600u}) {
    std::minstd_rand random(static_cast<uint32_t>(stride));
    std::vector<uint8_t> data;
    std::vector<uint8_t> row = Noise(stride, 1, 4);
    for (int group = 0; group < 40; ++group) {
      // Change a few bytes at the head, the tail or the middle of the row.
      for (int k = 0; k < 3; ++k) row[random() % stride] = static_cast<uint8_t>(random() % 4);
      if (group % 3 == 0) row.front() ^= 1;
      if (group % 5 == 0) row.back() ^= 2;
      const size_t copies = 1 + random() % 7;
      for (size_t c = 0; c < copies; ++c) data.insert(data.end(), row.begin(), row.end());
    }
    ExpectRoundTrip(data, stride);
  }
}

// Bytes that do not compress go out as stored blocks: the stream stays within a few bytes per
// block of the input.
TEST(AppendZlibStream, StoresWhatDoesNotCompress) {
  const std::vector<uint8_t> data = Noise(200000, 3);
  const size_t size = ExpectRoundTrip(data, 1000);
  EXPECT_LE(size, data.size() + 6 + 5 * (data.size() / 16384 + 1));
}

// Many blocks of mixed content, and byte frequencies so skewed (a Fibonacci sequence) that the
// optimal code would need codes longer than 15 bits.
TEST(AppendZlibStream, KeepsLongInputsWithSkewedBytes) {
  std::vector<uint8_t> data;
  uint32_t previous = 1;
  uint32_t count = 1;
  for (uint8_t value = 0; value < 26; ++value) {
    data.insert(data.end(), count, value);
    const uint32_t next = previous + count;
    previous = count;
    count = next;
  }
  std::shuffle(data.begin(), data.end(), std::minstd_rand(5));
  data.resize(data.size() / 100 * 100);
  ExpectRoundTrip(data, 100);

  std::vector<uint8_t> mixed = Noise(300000, 9, 3);
  const std::vector<uint8_t> structured(300000, 0x5A);
  mixed.insert(mixed.begin() + 100000, structured.begin(), structured.end());
  ExpectRoundTrip(mixed, 4000);
}

// Where only some places are searched, a long range without repeated lines still ends its blocks:
// here at the first multiple of 4096 bytes with 32,768 symbols (literals of noise, a few chance
// matches). The bytes from two before that end repeat earlier ones, so the match found at the
// first searched place after it (offset 865 of its line) could be extended back over literals
// that the first block has already written; it must stop at the block's end.
TEST(AppendZlibStream, SearchedPlacesMatchNothingBeforeABlockEnd) {
  constexpr size_t kStride = 1000;
  constexpr size_t kBlockEnd = 36864;
  std::vector<uint8_t> data = Noise(40 * kStride, 13);
  // 20 lines up: the places they begin at are searched in both.
  std::copy_n(data.begin() + kBlockEnd - 2 - 20 * kStride, 100, data.begin() + kBlockEnd - 2);
  // Bytes of two values after it, so that the second block is written with codes.
  const std::vector<uint8_t> twoValues = Noise(data.size() - kBlockEnd - 98, 14, 2);
  std::copy(twoValues.begin(), twoValues.end(), data.begin() + kBlockEnd + 98);
  std::vector<uint8_t> searched(kStride, 0);
  for (size_t offset = 0; offset < kStride; offset += 5) searched[offset] = 1;
  HeldLines held{data.data(), kStride};
  ScanlineSource source = SourceOf(held, data.size() / kStride);
  source.copiesEnd = [](void*, size_t line) { return line + 1; };
  source.searchedOffsets = searched.data();
  for (const DeflateEffort effort : kEfforts) {
    std::vector<uint8_t> stream;
    AppendThroughCallMemory(source, effort, stream);
    ExpectZlibStreamOf(stream, data, effort, kStride);
    // The second block was written with codes, not stored.
    EXPECT_LT(stream.size(), kBlockEnd + (data.size() - kBlockEnd) / 2);
  }
}

// An image given as runs of equal lines, the source announcing each run as the component's
// raster does, so that the deflater never asks for most copies.
struct RunImage {
  size_t stride = 0;
  std::vector<std::vector<uint8_t>> lines;  // the distinct lines
  std::vector<size_t> copies;               // how many times each stands
};

void CopyRunLine(void* context, size_t line, uint8_t* out) {
  const auto& image = *static_cast<const RunImage*>(context);
  for (size_t run = 0;; line -= image.copies[run++]) {
    if (line < image.copies[run]) {
      std::copy(image.lines[run].begin(), image.lines[run].end(), out);
      return;
    }
  }
}

size_t RunEnd(void* context, size_t line) {
  const auto& image = *static_cast<const RunImage*>(context);
  size_t end = 0;
  for (const size_t copies : image.copies) {
    end += copies;
    if (line < end) return end;
  }
  return line + 1;
}

// The image's scanlines, every copy written out.
std::vector<uint8_t> BytesOf(const RunImage& image) {
  std::vector<uint8_t> data;
  for (size_t run = 0; run < image.lines.size(); ++run) {
    for (size_t c = 0; c < image.copies[run]; ++c) {
      data.insert(data.end(), image.lines[run].begin(), image.lines[run].end());
    }
  }
  return data;
}

// The image as the deflater's source, announcing its runs.
ScanlineSource AnnouncedSourceOf(RunImage& image) {
  ScanlineSource source;
  source.stride = image.stride;
  source.lines = BytesOf(image).size() / image.stride;
  source.context = &image;
  source.copyLine = CopyRunLine;
  source.copiesEnd = RunEnd;
  return source;
}

// Deflates the image with every effort and reads it back, every place searched, then only every
// `step`-th offset of a line and its first: matches found there are extended back over the
// literals before them, never before the first byte.
void ExpectRoundTripsOfRuns(RunImage& image, size_t step) {
  const std::vector<uint8_t> data = BytesOf(image);
  ScanlineSource source = AnnouncedSourceOf(image);
  std::vector<uint8_t> searched(image.stride, 0);
  for (size_t offset = 0; offset < image.stride; offset += step) searched[offset] = 1;
  for (const uint8_t* offsets :
       {static_cast<const uint8_t*>(nullptr), std::as_const(searched).data()}) {
    source.searchedOffsets = offsets;
    for (const DeflateEffort effort : kEfforts) {
      std::vector<uint8_t> stream;
      AppendThroughCallMemory(source, effort, stream);
      ExpectZlibStreamOf(stream, data, effort, image.stride);
    }
  }
}

// Runs longer than a window (the deflater starts its window again past them), runs of one line,
// neighbouring runs of equal lines that the source does not merge, and every stride class.
TEST(AppendZlibStream, KeepsAnnouncedRunsOfCopies) {
  for (const size_t stride : {2u, 41u, 600u, 4097u}) {
    RunImage image{stride, {}, {}};
    std::minstd_rand random(static_cast<uint32_t>(stride));
    std::vector<uint8_t> line = Noise(stride, 2, 3);
    for (int run = 0; run < 24; ++run) {
      if (run % 4 != 3) line[random() % stride] ^= 1;  // every fourth run repeats the one before
      image.lines.push_back(line);
      image.copies.push_back(run % 5 == 0 ? 1 : 1 + 40000 / stride * (random() % 3));
    }
    ExpectRoundTripsOfRuns(image, 5);
  }
}

// Runs of copies of lines wider than the longest match with a long stretch of one value (a QR
// image's quiet zone, or its large modules): the back-references inside a stretch copy the byte
// before them, and none may reach past the stretch's either end. Stretches at the line's start,
// middle and end, one byte longer than a longest match and its byte before, two in a line, a
// whole line of one value and none; runs of every length (the long ones blocks of their own),
// searched at every place and at a few. Where a run starts at its first copy (every place
// searched, its line's last byte unlike the line before's), its second back-reference copies
// offsets 258 to 515 of the line after the byte at 257: from [1, 516) or [257, 516) it may take
// distance 1, from [1, 515) or [258, 600) not.
TEST(AppendZlibStream, KeepsRunsOfLinesOfOneValue) {
  constexpr size_t kStride = 1000;
  RunImage image{kStride, {}, {}};
  using Stretches = std::vector<std::pair<size_t, size_t>>;
  const Stretches stretches[] = {
      {{1, 1000}}, {{0, 1000}}, {{0, 259}},   {{741, 1000}}, {{300, 559}}, {{40, 400}, {500, 990}},
      {{1, 516}},  {{1, 515}},  {{257, 516}}, {{258, 600}},  Stretches{}};
  std::minstd_rand random(17);
  for (int round = 0; round < 3; ++round) {
    for (const auto& lineStretches : stretches) {
      std::vector<uint8_t> line = Noise(kStride, static_cast<uint32_t>(random()), 4);
      line.back() = static_cast<uint8_t>(image.lines.size() % 3);
      for (const auto& [from, to] : lineStretches) {
        std::fill(line.begin() + static_cast<ptrdiff_t>(from),
                  line.begin() + static_cast<ptrdiff_t>(to), 0xFF);
      }
      image.lines.push_back(line);
      image.copies.push_back(1 + random() % 40);
    }
  }
  ExpectRoundTripsOfRuns(image, 7);
}

// Copies of a line of one value after its first byte, as a wide QR image's quiet zone: a
// back-reference a line up (1,000 bytes) takes 8 extra bits besides its two codes, so that
// covering the copies with such references alone takes more than a byte for each of them. Most
// of them lie in the stretch and take distance 1, which has none.
TEST(AppendZlibStream, CopiesALineOfOneValueFromTheByteBefore) {
  constexpr size_t kStride = 1000;
  constexpr size_t kLines = 400;
  std::vector<uint8_t> line(kStride, 0xFF);
  line[0] = 0;
  RunImage image{kStride, {line}, {kLines}};
  const ScanlineSource source = AnnouncedSourceOf(image);
  const std::vector<uint8_t> data = BytesOf(image);
  std::vector<uint8_t> stream;
  AppendThroughCallMemory(source, kEfforts[1], stream);
  ExpectZlibStreamOf(stream, data, kEfforts[1], kStride);
  const size_t references = (kLines - 1) * kStride / 258;
  EXPECT_LT(stream.size(), references);
}

// A line is asked of the source only where its bytes are needed: of an announced run of copies,
// its first line, the next
// (a match goes at most 258 bytes and a hash reads 16 past its place, less than a line of 600
// bytes) and its last copy, which later lines match against; never the copies between. One run
// longer than half a window and one shorter, each followed by distinct lines, so that the middle
// of the image, which the deflater samples for its byte values, lies outside both.
TEST(AppendZlibStream, NeverAsksForTheCopiesInsideARun) {
  constexpr size_t kStride = 600;
  struct Asked {
    std::vector<std::vector<uint8_t>> lines;
    std::vector<size_t> runEnds;  // per line, announced
    std::vector<bool> asked;
  } image;
  std::vector<uint8_t> line = Noise(kStride, 7, 3);
  const auto add = [&](size_t copies) {
    const size_t end = image.lines.size() + copies;
    for (size_t c = 0; c < copies; ++c) {
      image.lines.push_back(line);
      image.runEnds.push_back(end);
    }
    line[image.lines.size() * 7 % kStride] ^= 1;
  };
  add(1);
  const size_t longRun = image.lines.size();
  add(100);
  const size_t shortRun = image.lines.size();
  add(20);
  while (image.lines.size() < 301) add(1);
  image.asked.assign(image.lines.size(), false);
  ScanlineSource source;
  source.stride = kStride;
  source.lines = image.lines.size();
  source.context = &image;
  source.copyLine = [](void* context, size_t at, uint8_t* out) {
    auto& held = *static_cast<Asked*>(context);
    held.asked[at] = true;
    std::copy_n(held.lines[at].data(), kStride, out);
  };
  source.copiesEnd = [](void* context, size_t at) {
    return static_cast<const Asked*>(context)->runEnds[at];
  };
  std::vector<uint8_t> data;
  for (const auto& each : image.lines) data.insert(data.end(), each.begin(), each.end());
  for (const DeflateEffort effort : kEfforts) {
    std::fill(image.asked.begin(), image.asked.end(), false);
    std::vector<uint8_t> stream;
    AppendThroughCallMemory(source, effort, stream);
    ExpectZlibStreamOf(stream, data, effort, kStride);
    for (const auto& [first, copies] : {std::pair{longRun, size_t{100}}, {shortRun, size_t{20}}}) {
      for (size_t at = first + 2; at < first + copies - 1; ++at) {
        EXPECT_FALSE(image.asked[at]) << "line " << at << " of the run from " << first;
      }
    }
  }
}

}  // namespace
