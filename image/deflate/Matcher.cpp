#include "image/deflate/Matcher.h"

#include "image/deflate/Block.h"

namespace deflate {

// The shortest match worth a back-reference. A back-reference is taken to cost 20 bits (its
// length and distance codes with their extra bits; the figure that gave the smallest PNGs of
// real symbols), a literal about log2 of the number of byte values in use. A QR raster at 8
// pixels a module has only two byte values (0x00, 0xFF), at 4 pixels four, and a short match
// there costs more than its literals. Counted on a stretch from the middle of the image, where
// the symbol's data lies.
int MinMatchLength(const ScanlineSource& source, uint8_t* line) {
  constexpr size_t kSample = 1024;
  constexpr int kBackReferenceBits = 20;
  const size_t size = source.stride * source.lines;
  const size_t begin = size > 2 * kSample ? size / 2 : 0;
  std::array<uint8_t, kSample> sample;
  const size_t sampleSize = std::min(kSample, size - begin);
  CopyBytes(source, begin, sampleSize, line, sample.data());
  std::array<bool, 256> used{};
  for (size_t i = 0; i < sampleSize; ++i) used[sample[i]] = true;
  const auto values = static_cast<unsigned>(std::count(used.begin(), used.end(), true));
  const int literalBits = std::max(1, static_cast<int>(std::bit_width(values - 1)));
  return std::clamp((kBackReferenceBits + literalBits - 1) / literalBits, kMinMatch, 16);
}

// How many places to size the table of chain heads for: those the deflater hashes, a line that
// starts a run of known copies and the last copy (the rest of a run is never searched), so that a
// large, mostly repeated image needs a small table; but every place of an image small enough
// that its table stays small anyway, where fewer collisions mean shorter searches.
size_t PlacesToHash(const ScanlineSource& source) {
  constexpr size_t kSmallImage = size_t{1} << 17;
  const size_t total = source.stride * source.lines;
  if (total <= kSmallImage) return total;
  size_t runs = 0;
  for (size_t line = 0; line < source.lines; ++runs) {
    line = std::max(line + 1, source.copiesEnd(source.context, line));
  }
  return std::max(kSmallImage, std::min(source.lines, 2 * runs) * source.stride);
}

}  // namespace deflate
