// The deflater's one reader of its source: every line, run of copies and searched place the
// other parts need comes from here, so that only this file knows the source's callbacks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "image/deflate/Deflater.h"

namespace deflater {

class ScanlineReader {
 public:
  explicit ScanlineReader(const ScanlineSource& source);

  size_t Stride() const { return stride_; }
  size_t Lines() const { return lines_; }
  size_t Total() const { return stride_ * lines_; }

  // Writes line `line` (stride bytes) to out.
  void CopyLine(size_t line, uint8_t* out) { source_.copyLine(source_.context, line, out); }

  // Line `line` in the reader's scratch line, valid until the reader is asked again.
  const uint8_t* Line(size_t line) {
    CopyLine(line, scratch_.get());
    return scratch_.get();
  }

  // Copies the bytes of places [begin, begin + size) to out, a line at a time.
  void CopyBytes(size_t begin, size_t size, uint8_t* out);

  // The end of the copies the source announces after `line` (at least line + 1).
  size_t AnnouncedEnd(size_t line) const;
  // The runs of copies the source announces, lines alone counted as runs of one.
  size_t AnnouncedRuns() const { return announcedRuns_; }

  // The end of the run of copies of `firstLine`, whose bytes are `first`: the announced copies
  // and the lines after them found equal. The line at the end, if any, stays in LineAfterRun.
  size_t RunEnd(size_t firstLine, const uint8_t* first);
  const uint8_t* LineAfterRun() const { return afterRun_.get(); }

  // Whether every place is searched; if not, the first searched place at or after `at`.
  bool SearchesAll() const { return nextSearched_.empty(); }
  size_t SearchedPerLine() const { return searchedPerLine_; }
  size_t NextSearched(size_t at) const {
    const size_t lineStart = at - at % stride_;
    size_t offset = nextSearched_[at - lineStart];
    if (offset == stride_) offset = stride_ + nextSearched_[0];  // in the next line
    return lineStart + offset;
  }
  // The searched places as one table (where not every place is): for each offset in a line, the
  // first searched offset at or after it, the stride where none is left in the line; one entry
  // more, for the offset after the line's last.
  const uint32_t* NextSearchedTable() const { return nextSearched_.data(); }

 private:
  const ScanlineSource& source_;
  size_t stride_;
  size_t lines_;
  std::unique_ptr<uint8_t[]> scratch_;   // lines asked for again
  std::unique_ptr<uint8_t[]> afterRun_;  // the line after the last run of copies
  std::vector<uint32_t> nextSearched_;   // empty where every place is searched
  size_t searchedPerLine_;
  size_t announcedRuns_ = 0;
};

}  // namespace deflater
