// The deflater's driver: the scanlines a run of copies at a time. It keeps the checksum, tells
// the window what to hold, and codes each run of copies as back-references a line up; the parsers
// code the places between.
#include <algorithm>

#include "image/deflate/Adler32.h"
#include "image/deflate/ByteRuns.h"
#include "image/deflate/CallMemory.h"
#include "image/deflate/Deflater.h"
#include "image/deflate/Parsers.h"

namespace deflater {
namespace {

// A run of copies whose last copy begins at most this far after its first line is searched
// through the first line's places, which lead to the last copy (see MatchWindow::NoteCopies): the
// first line stays in reach while later lines are matched. The last copy of a longer run is
// inserted itself, because it stays in the window well after the first line has left it. Figures
// for this and the room below: TUNABLES.md.
constexpr size_t kFarthestNotedCopy = kWindow / 2;

// Where only some places are searched, room for the symbols of this many times a line's bytes is
// made at once (a module row's symbols are a fraction of its bytes, and there are a few hundred
// module rows), but for no more than kMostSymbolsReserved, which keeps the largest image's heap as
// it was; a block of more grows it. Where every place is searched, a run of copies has at most a
// symbol for each byte of its first line and one for its copies: room for that many, up to a
// block, so that the symbols never move (W3: 69 KiB, where growing left 94 KiB and a 47 KiB copy
// at once, and more heap for the C library to give back to the system after the call).
constexpr size_t kSymbolsPerByteOfLine = 16;
constexpr size_t kMostSymbolsReserved = size_t{1} << 14;
// Room for the runs of copies the source announces (each is one entry), but for no more than this
// many, is made at once; a block of more grows it.
constexpr size_t kMostRunsReserved = 256;

// A run of copies of a line with a stretch of one value is a block of its own where it takes at
// least this many back-references: enough to pay for a block's header (figures: TUNABLES.md).
constexpr size_t kOwnBlockReferences = 64;

class ScanlineDeflater {
 public:
  ScanlineDeflater(const ScanlineSource& source, DeflateEffort effort, CallMemory& memory,
                   BitWriter& out)
      : reader_(source),
        stride_(source.stride),
        lines_(source.lines),
        total_(source.stride * source.lines),
        symbolsReserved_(
            reader_.SearchesAll()
                ? std::min(kBlockSymbols, reader_.AnnouncedRuns() * (stride_ + 1))
                : std::min({kBlockSymbols, kSymbolsPerByteOfLine * stride_, kMostSymbolsReserved})),
        runsReserved_(std::min(reader_.AnnouncedRuns(), kMostRunsReserved)),
        memory_(Allocated(memory, MatchWindow::MemorySize(reader_),
                          symbolsReserved_ * sizeof(Symbol), runsReserved_ * sizeof(RepeatRun))),
        window_(reader_, effort, MinMatchLength(reader_), memory_.Window()),
        block_(memory_),
        parsing_{reader_, window_, block_, out, effort} {
    out.ReserveCapacity(memory_.OutputBytes());
    block_.symbols.reserve(symbolsReserved_);
    block_.repeats.reserve(runsReserved_);
  }

  // Returns the Adler-32 of the scanlines.
  uint32_t Run() {
    for (size_t firstLine = 0; firstLine < lines_;) {
      window_.Hold(Kept(at_), (firstLine + 1) * stride_);
      const size_t endLine = reader_.RunEnd(firstLine, window_.At(firstLine * stride_));
      AddToAdler(firstLine, endLine - firstLine);
      if (endLine - firstLine >= 2) EncodeCopies(firstLine, endLine);
      firstLine = endLine;
    }
    window_.Hold(Kept(at_), total_);
    Parse(parsing_, at_, total_, total_);
    WriteBlock(block_, reader_, total_, true, parsing_.out);
    return adler_;
  }

 private:
  static CallMemory& Allocated(CallMemory& memory, size_t windowBytes, size_t symbolBytes,
                               size_t repeatBytes) {
    memory.Allocate(windowBytes, symbolBytes, repeatBytes);
    return memory;
  }

  // The lowest place still needed once everything before place `at` has its symbols: matches
  // reach a window back, and a run of copies may begin a line back.
  size_t Kept(size_t at) const { return at > kWindow + stride_ ? at - kWindow - stride_ : 0; }

  void AddToAdler(size_t firstLine, size_t copies) {
    const uint32_t once = Adler32(window_.At(firstLine * stride_), stride_);
    adler_ = CombineAdler32(adler_, Adler32OfCopies(once, stride_, copies), copies * stride_);
  }

  // Lines firstLine + 1 .. endLine - 1 repeat line firstLine: one run of back-references a line
  // up over them, the end of the line before them and the start of the line after them, as far as
  // those equal the bytes a line up; everything before it is parsed first. The window's calls come
  // in the order MatchWindow.h gives.
  void EncodeCopies(size_t firstLine, size_t endLine) {
    const size_t firstStart = firstLine * stride_;
    size_t begin = firstStart + stride_;
    window_.Hold(Kept(at_), begin + kHashReadAhead);
    // The run's first line cannot equal the line before it (that would have joined the run), so
    // the bytes equal a line up end within it.
    if (firstLine > 0) {
      const size_t from = std::max(at_, firstStart);
      begin -= EqualSuffix(window_.At(from), window_.At(from - stride_), begin - from);
    }
    size_t stop = endLine * stride_;
    if (endLine < lines_) {
      stop += EqualPrefix(reader_.LineAfterRun(), window_.At(firstStart), stride_);
    }
    const size_t shift = (endLine - 1 - firstLine) * stride_;
    const bool noted = shift <= kFarthestNotedCopy;
    // Where only some places are searched, the last match before the run may go on into it: the
    // bytes before the run that no match found within them would otherwise go as literals (W4: 380
    // of its 429). Through the first copy at most, which with the bytes a search reads past it
    // stays before the lines left unread below; the places it passes there are not inserted. A far
    // copy's places are inserted on their own, and such a match stops at the run.
    const size_t copyEnd = (firstLine + 2) * stride_;
    const size_t matchEnd =
        noted && !reader_.SearchesAll()
            ? std::max(begin, std::min({stop, begin + kMaxMatch,
                                        copyEnd - std::min(copyEnd, kHashReadAhead)}))
            : begin;
    window_.Hold(Kept(at_), matchEnd + kHashReadAhead);
    // A long run of copies of a line with a stretch of one value is a block of its own: its few
    // symbols then take short codes, and the blocks around it are spared them.
    const ByteStretch stretch = StretchOf(firstStart);
    const bool ownBlock =
        stretch.to != stretch.from && (stop - begin) / kMaxMatch >= kOwnBlockReferences;
    if (ownBlock) parsing_.EndBlock(at_);
    begin = Parse(parsing_, at_, begin, matchEnd);
    Repeat(begin, stop - begin, stretch);
    // No match reaches the copies well inside the run, and they are not copied. Forward from the
    // first line, the hashes of its places read into the next line; so do its matches where its
    // places are not led to the last copy (a far one, which is inserted itself). Back from the
    // last copy, matches found there are extended over the literals before them where only some
    // places are searched.
    const size_t forward = ((noted ? 0 : kMaxMatch) + kHashReadAhead + stride_ - 1) / stride_;
    const size_t backward = reader_.SearchesAll() ? 0 : (kMaxMatch + stride_ - 1) / stride_;
    if (endLine - firstLine > 2 + forward + backward) {
      window_.LeaveUnread(firstLine + 1 + forward, endLine - 1 - backward);
    }
    // Later lines find their matches in the nearest copy of this line.
    window_.Hold(Kept(stop), stop + kHashReadAhead);
    if (noted) {
      window_.NoteCopies(firstLine * stride_, shift);
      parsing_.InsertSearched(endLine * stride_, stop);
    } else {
      parsing_.InsertSearched((endLine - 1) * stride_, stop);
    }
    at_ = stop;
    if (ownBlock) {
      parsing_.EndBlock(at_);
    } else {
      parsing_.FlushIfFull(at_);
    }
  }

  // `size` bytes from place `begin` that repeat the bytes a line before them, whose line has
  // `stretch` of one value.
  void Repeat(size_t begin, size_t size, ByteStretch stretch) {
    if (size >= kMinMatch) {
      if (stretch.to == stretch.from) {
        block_.Repeat(size, static_cast<uint32_t>(stride_));
      } else {
        RepeatWithStretch(begin, size, stretch);
      }
      return;
    }
    // Only a run shorter than one match: the window holds it.
    for (; size > 0; --size) block_.Literal(*window_.At(begin++));
  }

  // A line's stretch of one value long enough for a back-reference of the longest length and the
  // byte it copies; only lines longer than that can have one.
  ByteStretch StretchOf(size_t lineStart) const {
    if (stride_ <= static_cast<size_t>(kMaxMatch)) return {};
    return LongestStretchOfOneValue(window_.At(lineStart), stride_, kMaxMatch + 1);
  }

  // A run of copies of a line with a stretch of one value: each of its back-references that lies
  // with the byte before it in the stretch copies that byte (distance 1, no extra bits, where a
  // line's distance has seven or more), the others a line up. The back-references are those the
  // block makes of the whole run (PiecesOf); those of one distance in a row go to the block as one
  // run, which it splits back into them, and one alone as a match.
  void RepeatWithStretch(size_t begin, size_t size, ByteStretch stretch) {
    size_t groupStart = 0;
    size_t groupPieces = 0;
    uint32_t groupDistance = 0;
    const auto endGroup = [&](size_t end) {
      if (groupPieces == 1) {
        block_.Match(static_cast<int>(end - groupStart), groupDistance);
      } else {
        block_.Repeat(end - groupStart, groupDistance);
      }
      groupStart = end;
      groupPieces = 0;
    };
    const auto piece = [&](size_t start, int length) {
      // The byte before the piece, as an offset in the line: a run's first byte is preceded by
      // the last of the line's bytes before it, which the run repeats.
      const size_t before = (begin + start + stride_ - 1) % stride_;
      const uint32_t distance =
          before >= stretch.from && before + static_cast<size_t>(length) < stretch.to
              ? 1
              : static_cast<uint32_t>(stride_);
      if (distance != groupDistance && groupPieces > 0) endGroup(start);
      groupDistance = distance;
      ++groupPieces;
    };
    const RepeatPieces pieces = PiecesOf(size);
    size_t start = 0;
    for (size_t longest = 0; longest < pieces.longest; ++longest, start += kMaxMatch) {
      piece(start, kMaxMatch);
    }
    for (const int length : pieces.tail) {
      if (length == 0) continue;
      piece(start, length);
      start += static_cast<size_t>(length);
    }
    endGroup(size);
  }

  ScanlineReader reader_;
  size_t stride_;
  size_t lines_;
  size_t total_;
  size_t symbolsReserved_;
  size_t runsReserved_;
  CallMemory& memory_;  // one block for the output, the window and the room for the symbols
  MatchWindow window_;
  Block block_;
  Parsing parsing_;
  size_t at_ = 0;  // every place before it has its symbols
  uint32_t adler_ = 1;
};

}  // namespace

uint32_t DeflateScanlines(const ScanlineSource& source, DeflateEffort effort, CallMemory& memory,
                          BitWriter& out) {
  return ScanlineDeflater(source, effort, memory, out).Run();
}

}  // namespace deflater
