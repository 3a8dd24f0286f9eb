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
// complete and within its length limit, and every block exactly the size computed for it.
#include "image/Deflate.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <utility>

#include "image/deflate/Adler32.h"
#include "image/deflate/BitWriter.h"
#include "image/deflate/Block.h"
#include "image/deflate/Format.h"
#include "image/deflate/MatchWindow.h"
#include "qr/Checks.h"

namespace {

using namespace deflate;

// ---- The deflater ----

// How often a long range without repeated lines asks whether its block is full: a block may run
// this many bytes past kBlockSymbols, and the check costs nothing in between.
constexpr size_t kFlushCheckInterval = 0x1000;

// A run of copies whose last copy begins at most this far after its first line is searched
// through the first line's places, which lead to the last copy (see MatchWindow::NoteCopies): the
// first line stays in reach while later lines are matched. The last copy of a longer run is
// inserted itself, because it stays in the window well after the first line has left it.
constexpr size_t kFarthestNotedCopy = kWindow / 2;

// The places a source names are searched alone when they are at most this share of a line
// (numerator, denominator): greedy matching at a few places is cheap, but where it leaves out
// few places, lazy matching at all of them makes smaller output for about the same work.
constexpr std::pair<size_t, size_t> kMostSearched{2, 3};

// The scanlines as one sequence of blocks, taken a run of equal lines at a time.
class ScanlineDeflater {
 public:
  ScanlineDeflater(const ScanlineSource& source, DeflateEffort effort, BitWriter& out)
      : source_(source),
        stride_(source.stride),
        lines_(source.lines),
        total_(source.stride * source.lines),
        effort_(effort),
        line_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
        next_(std::make_unique_for_overwrite<uint8_t[]>(source.stride)),
        nextSearched_(NextSearchedOffsets(source)),
        searchedOffsets_(ListOfOffsets(nextSearched_)),
        searchedIndex_(IndexOfOffsets(nextSearched_)),
        minMatch_(MinMatchLength(source, line_.get())),
        window_(source, effort, minMatch_),
        out_(out) {
    block_.symbols.reserve(std::min(kBlockSymbols, 4 * stride_));
  }

  // Returns the Adler-32 of the scanlines.
  uint32_t Run() {
    for (size_t first = 0; first < lines_;) {
      Hold(Kept(at_), (first + 1) * stride_);
      const size_t end = RunEnd(first);
      AddToAdler(first, end - first);
      if (end - first >= 2) EncodeCopies(first, end);
      first = end;
    }
    Hold(Kept(at_), total_);
    EncodeRange(at_, total_);
    WriteBlock(block_, source_, line_.get(), total_, true, out_);
    return adler_;
  }

 private:
  // The lowest place still needed once everything before `at` has its symbols: matches reach a
  // window back, and a run of copies may begin a line back.
  size_t Kept(size_t at) const { return at > kWindow + stride_ ? at - kWindow - stride_ : 0; }

  void Hold(size_t keepFrom, size_t end) { window_.Hold(keepFrom, end); }

  // The end of the lines equal to `first` (which the window holds); leaves the line there, if
  // any, in next_.
  size_t RunEnd(size_t first) {
    const uint8_t* line = window_.At(first * stride_);
    size_t end = std::max(first + 1, source_.copiesEnd(source_.context, first));
    while (end < lines_) {
      source_.copyLine(source_.context, end, next_.get());
      if (std::memcmp(next_.get(), line, stride_) != 0) break;
      end = std::max(end + 1, source_.copiesEnd(source_.context, end));
    }
    return std::min(end, lines_);
  }

  void AddToAdler(size_t first, size_t copies) {
    const uint32_t once = libdeflate_adler32(1, window_.At(first * stride_), stride_);
    adler_ = CombineAdler32(adler_, Adler32OfCopies(once, stride_, copies), copies * stride_);
  }

  // Lines first + 1 .. end - 1 repeat line `first`: one run of back-references a line up over
  // them, the end of the line before them and the start of the line after them, as far as those
  // equal the bytes a line up; everything before it is matched first.
  void EncodeCopies(size_t first, size_t end) {
    size_t begin = (first + 1) * stride_;
    Hold(Kept(at_), begin + kHashReadAhead);
    while (begin > at_ && begin > stride_ &&
           *window_.At(begin - 1) == *window_.At(begin - 1 - stride_)) {
      --begin;
    }
    EncodeRange(at_, begin);

    size_t stop = end * stride_;
    if (end < lines_) {
      const uint8_t* copy = window_.At(first * stride_);
      size_t same = 0;
      while (same < stride_ && next_[same] == copy[same]) ++same;
      stop += same;
    }
    Repeat(begin, stop - begin);
    // No match reaches the copies well inside the run: forward from the first line (its
    // matches and hashes) or back from the last copy (extended matches). They are not copied.
    const size_t forward = (kMaxMatch + kHashReadAhead + stride_ - 1) / stride_;
    const size_t backward = (kMaxMatch + stride_ - 1) / stride_;
    if (end - first > 2 + forward + backward) {
      window_.LeaveUnread(first + 1 + forward, end - 1 - backward);
    }
    // Later lines find their matches in the nearest copy of this line.
    Hold(Kept(stop), stop + kHashReadAhead);
    const size_t shift = (end - 1 - first) * stride_;
    if (shift <= kFarthestNotedCopy) {
      window_.NoteCopies(first * stride_, shift);
      InsertSearched(end * stride_, stop);
    } else {
      InsertSearched((end - 1) * stride_, stop);
    }
    at_ = stop;
    FlushIfFull(at_);
  }

  // Ends the block at `at` if it is full; true if it did.
  bool FlushIfFull(size_t at) {
    if (block_.symbolCount < kBlockSymbols || at >= total_) return false;
    WriteBlock(block_, source_, line_.get(), at, false, out_);
    block_.Reset(at);
    return true;
  }

  // Empty where every place is searched: no source's list, a list of every place or of none,
  // or one that leaves out too few (see kMostSearched).
  static std::vector<uint32_t> NextSearchedOffsets(const ScanlineSource& source) {
    std::vector<uint32_t> next;
    const uint8_t* searched = source.searchedOffsets;
    if (searched == nullptr) return next;
    const auto count = static_cast<size_t>(
        std::count_if(searched, searched + source.stride, [](uint8_t flag) { return flag != 0; }));
    if (count == 0 || kMostSearched.second * count > kMostSearched.first * source.stride) {
      return next;
    }
    // One entry past the line's end, so that the offset after any offset can be looked up.
    next.resize(source.stride + 1, static_cast<uint32_t>(source.stride));
    auto following = static_cast<uint32_t>(source.stride);
    for (size_t offset = source.stride; offset-- > 0;) {
      if (searched[offset] != 0) following = static_cast<uint32_t>(offset);
      next[offset] = following;
    }
    return next;
  }

  static std::vector<uint32_t> ListOfOffsets(const std::vector<uint32_t>& next) {
    std::vector<uint32_t> offsets;
    for (size_t offset = 0; offset + 1 < next.size(); ++offset) {
      if (next[offset] == offset) offsets.push_back(static_cast<uint32_t>(offset));
    }
    return offsets;
  }

  static std::vector<uint32_t> IndexOfOffsets(const std::vector<uint32_t>& next) {
    std::vector<uint32_t> index(next.size());
    uint32_t entries = 0;
    for (size_t offset = 0; offset < next.size(); ++offset) {
      index[offset] = entries;
      if (offset + 1 < next.size() && next[offset] == offset) ++entries;
    }
    return index;
  }

  // The first searched place at or after `at`.
  size_t NextSearched(size_t at) const {
    const size_t lineStart = at - at % stride_;
    size_t offset = nextSearched_[at - lineStart];
    if (offset == stride_) offset = stride_ + nextSearched_[0];  // in the next line
    return lineStart + offset;
  }

  // Inserts the places in [begin, end) that are searched.
  void InsertSearched(size_t begin, size_t end) {
    if (nextSearched_.empty()) return window_.Insert(begin, end);
    window_.InsertAtOffsets(begin, end, searchedOffsets_.data(), searchedOffsets_.size(),
                            searchedIndex_[begin % stride_]);
  }

  // `size` bytes from `begin` that repeat the bytes a line before them.
  void Repeat(size_t begin, size_t size) {
    if (size >= kMinMatch) {
      block_.Repeat(size, static_cast<uint32_t>(stride_));
      return;
    }
    // Only a run shorter than one match: the window holds it.
    for (; size > 0; --size) block_.Literal(*window_.At(begin++));
  }

  // Bytes matched against everything before them, no match reaching past `end`; where only
  // some places are searched, greedily, each match extended back over the literals before it.
  void EncodeRange(size_t begin, size_t end) {
    if (nextSearched_.empty()) return EncodeRangeLazily(begin, end);
    size_t at = begin;
    size_t literalsFrom = begin;  // the literals from here on may join a match after them
    size_t searched = NextSearched(at);
    while (at < end) {
      if (at == searched) {
        searched = NextSearched(at + 1);
        const Found here = window_.InsertAndFind(at, end, 0, /*nearFirst=*/true);
        if (here.length != 0 && here.length + static_cast<int>(at - literalsFrom) >= minMatch_) {
          // The match goes back over the literals before it as far as they equal the bytes
          // before its copy: it may have begun at a place that is not searched.
          size_t back = 0;
          const size_t copyAt = at - here.distance;
          while (back < at - literalsFrom && back < copyAt &&
                 here.length + static_cast<int>(back) < kMaxMatch &&
                 *window_.At(at - 1 - back) == *window_.At(copyAt - 1 - back)) {
            ++back;
          }
          LUMVARO_CHECK(window_.Holds(copyAt - back, copyAt));
          if (here.length + static_cast<int>(back) < minMatch_) {
            block_.Literal(*window_.At(at));
            ++at;
            continue;
          }
          block_.DropLiterals(back);
          block_.Match(here.length + static_cast<int>(back), here.distance);
          const size_t stop = at + static_cast<size_t>(here.length);
          InsertSearched(searched, stop);
          at = stop;
          literalsFrom = at;
          searched = at;  // a match cut at its longest may go on from here
          continue;
        }
      }
      block_.Literal(*window_.At(at));
      ++at;
      // A long range without repeated lines still ends blocks.
      if (at % kFlushCheckInterval == 0 && FlushIfFull(at)) literalsFrom = at;
    }
  }

  // Every place searched; lazy: a match is taken only when the next place has no longer one.
  void EncodeRangeLazily(size_t begin, size_t end) {
    size_t at = begin;
    Found pending;
    bool literalPending = false;  // the byte before `at`, or the match found there
    while (at < end) {
      // Beside a pending match, only a longer one changes anything.
      const Found here = window_.InsertAndFind(at, end, literalPending ? pending.length : 0);
      if (literalPending) {
        if (pending.length >= kMinMatch && pending.length >= here.length) {
          block_.Match(pending.length, pending.distance);
          const size_t stop = at - 1 + static_cast<size_t>(pending.length);
          window_.Insert(at + 1, stop);
          at = stop;
          literalPending = false;
          continue;
        }
        block_.Literal(*window_.At(at - 1));
      }
      if (here.length >= effort_.lazyEnough) {
        block_.Match(here.length, here.distance);
        const size_t stop = at + static_cast<size_t>(here.length);
        window_.Insert(at + 1, stop);
        at = stop;
        literalPending = false;
        continue;
      }
      pending = here;
      literalPending = true;
      ++at;
      // A long range without repeated lines still ends blocks; the byte before `at` is pending.
      if (at % kFlushCheckInterval == 0) FlushIfFull(at - 1);
    }
    if (literalPending) block_.Literal(*window_.At(at - 1));
  }

  const ScanlineSource& source_;
  size_t stride_;
  size_t lines_;
  size_t total_;
  DeflateEffort effort_;
  std::unique_ptr<uint8_t[]> line_;  // scratch for lines asked for again
  std::unique_ptr<uint8_t[]> next_;  // the line after the current run
  // For each offset in a line, the first searched offset at or after it (stride: none left
  // in the line); empty where every place is searched.
  std::vector<uint32_t> nextSearched_;
  std::vector<uint32_t> searchedOffsets_;  // the same offsets as a list, ascending
  std::vector<uint32_t> searchedIndex_;    // per offset: the list's first entry at or after it
  int minMatch_;                           // the shortest match taken
  MatchWindow window_;
  Block block_;
  BitWriter& out_;
  size_t at_ = 0;  // everything before has its symbols
  uint32_t adler_ = 1;
};

void CopyFromBuffer(void* context, size_t line, uint8_t* out) {
  const auto* source = static_cast<const std::pair<const uint8_t*, size_t>*>(context);
  std::memcpy(out, source->first + line * source->second, source->second);
}

size_t NothingKnown(void*, size_t line) { return line + 1; }

}  // namespace

void AppendZlibStream(const ScanlineSource& source, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  assert(source.stride > 0 && source.stride <= kWindow);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0x01);  // no dictionary; check bits
  uint32_t adler = 1;
  {
    BitWriter writer(out);
    adler = ScanlineDeflater(source, effort, writer).Run();
    writer.Finish();
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(adler >> shift));
}

void AppendZlibStream(const uint8_t* scanlines, size_t stride, size_t lines, DeflateEffort effort,
                      std::vector<uint8_t>& out) {
  std::pair<const uint8_t*, size_t> buffer(scanlines, stride);
  ScanlineSource source;
  source.stride = stride;
  source.lines = lines;
  source.context = &buffer;
  source.copyLine = CopyFromBuffer;
  source.copiesEnd = NothingKnown;
  AppendZlibStream(source, effort, out);
}
