#include <algorithm>

#include "base/Checks.h"
#include "image/deflate/Parsers.h"

namespace deflater {
namespace {

template <bool kEightOrMore>
size_t ParseGreedilyWith(Parsing& parsing, size_t begin, size_t end, size_t matchEnd) {
  const ScanlineReader& reader = parsing.reader;
  MatchWindow& window = parsing.window;
  // The window is not held further while a range is parsed.
  const MatchWindow::Chains chains = window.HeldChains();
  const uint32_t* next = reader.NextSearchedTable();
  const size_t wholeKeys = chains.WholeKeysEnd();
  Block& block = parsing.block;
  size_t at = begin;
  size_t literalsFrom = begin;  // the literals from here on may join a match after them
  size_t searched = reader.NextSearched(at);
  while (at < end) {
    if (at == searched) {
      // No match shorter than the window's shortest is found, so one found is taken. The first
      // place whose key reaches past the image may as well take the whole-key path: with a
      // shortest match of 16 it has no match (15 bytes are left), and with a shorter one its
      // key's last byte is masked out.
      Found here = at < wholeKeys
                       ? chains.Find<kEightOrMore, true>(at, chains.InsertAndHead(at), matchEnd, 0,
                                                         /*nearFirst=*/true)
                       : chains.InsertAndFind<kEightOrMore, true>(at, matchEnd, 0,
                                                                  /*nearFirst=*/true);
      if (here.length != 0) {
        // A match running on past `end` goes no further than the shortest match there: the run
        // of copies after it codes those bytes more cheaply.
        const auto shortest = static_cast<size_t>(chains.minLength);
        if (at + static_cast<size_t>(here.length) > end) {
          here.length = static_cast<int>(std::max(end - at, shortest));
        }
        // The match goes back over the literals before it as far as they equal the bytes
        // before its copy: it may have begun at a place that is not searched.
        size_t back = 0;
        const size_t copyAt = at - here.distance;
        while (back < at - literalsFrom && back < copyAt &&
               here.length + static_cast<int>(back) < kMaxMatch &&
               *chains.At(at - 1 - back) == *chains.At(copyAt - 1 - back)) {
          ++back;
        }
        LUMVARO_CHECK(window.Holds(copyAt - back, copyAt));
        block.DropLiterals(back);
        block.Match(here.length + static_cast<int>(back), here.distance);
        const size_t stop = at + static_cast<size_t>(here.length);
        // Past `end` lie copies: their places are never inserted, since a search that found one
        // would read on into the lines left unread.
        chains.InsertSearched(at + 1, std::min(stop, end), next);
        at = stop;
        literalsFrom = at;
        searched = at;  // a match cut at its longest may go on from here
        continue;
      }
      searched = reader.NextSearched(at + 1);
    }
    block.Literal(*chains.At(at));
    ++at;
    // A long range without repeated lines still ends blocks.
    if (at % kFlushCheckInterval == 0 && parsing.FlushIfFull(at)) literalsFrom = at;
  }
  return at;
}

}  // namespace

size_t ParseGreedily(Parsing& parsing, size_t begin, size_t end, size_t matchEnd) {
  // A raster of few byte values has a long shortest match: its searches compare whole words
  // from the first candidate on. One search for both costs W4 0.9 % more instructions a call (W1's
  // shortest match is under eight, W2 and W3 parse lazily): under the 1 % a device pays here,
  // kept for W4's bound (see TUNABLES.md).
  if (parsing.window.HeldChains().minLength >= 8)
    return ParseGreedilyWith<true>(parsing, begin, end, matchEnd);
  return ParseGreedilyWith<false>(parsing, begin, end, matchEnd);
}

}  // namespace deflater
