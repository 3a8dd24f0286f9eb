#include "image/deflate/ScanlineReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace deflater {
namespace {

// The places a source names are searched alone when they are at most this share of a line
// (numerator, denominator): greedy matching at a few places is cheap, but where it leaves out
// few places, lazy matching at all of them makes smaller output for about the same work
// (figures: TUNABLES.md).
constexpr std::pair<size_t, size_t> kMostSearched{2, 3};

// Empty where every place is searched: no source's list, a list of every place or of none, or one
// that leaves out too few (see kMostSearched).
std::vector<uint32_t> NextSearchedOffsets(const ScanlineSource& source) {
  std::vector<uint32_t> next;
  const uint8_t* searched = source.searchedOffsets;
  if (searched == nullptr) return next;
  const auto count = static_cast<size_t>(
      std::count_if(searched, searched + source.stride, [](uint8_t flag) { return flag != 0; }));
  if (count == 0 || kMostSearched.second * count > kMostSearched.first * source.stride) {
    return next;
  }
  next.resize(source.stride + 1, static_cast<uint32_t>(source.stride));
  auto following = static_cast<uint32_t>(source.stride);
  for (size_t offset = source.stride; offset-- > 0;) {
    if (searched[offset] != 0) following = static_cast<uint32_t>(offset);
    next[offset] = following;
  }
  return next;
}

}  // namespace

ScanlineReader::ScanlineReader(const ScanlineSource& source)
    : source_(source),
      stride_(source.stride),
      lines_(source.lines),
      scratch_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
      afterRun_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
      nextSearched_(NextSearchedOffsets(source)),
      searchedPerLine_(nextSearched_.empty() ? stride_ : 0) {
  for (size_t offset = nextSearched_.empty() ? stride_ : nextSearched_[0]; offset < stride_;
       offset = nextSearched_[offset + 1]) {
    ++searchedPerLine_;
  }
  for (size_t line = 0; line < lines_; line = AnnouncedEnd(line)) ++announcedRuns_;
}

void ScanlineReader::CopyBytes(size_t begin, size_t size, uint8_t* out) {
  while (size > 0) {
    const size_t offset = begin % stride_;
    const size_t take = std::min(size, stride_ - offset);
    std::memcpy(out, Line(begin / stride_) + offset, take);
    out += take;
    begin += take;
    size -= take;
  }
}

size_t ScanlineReader::AnnouncedEnd(size_t line) const {
  if (source_.copiesEnd == nullptr) return line + 1;
  return std::max(line + 1, source_.copiesEnd(source_.context, line));
}

size_t ScanlineReader::RunEnd(size_t firstLine, const uint8_t* first) {
  size_t endLine = AnnouncedEnd(firstLine);
  while (endLine < lines_) {
    CopyLine(endLine, afterRun_.get());
    if (std::memcmp(afterRun_.get(), first, stride_) != 0) break;
    endLine = AnnouncedEnd(endLine);
  }
  return std::min(endLine, lines_);
}

}  // namespace deflater
