#include "image/deflate/Parsers.h"

namespace deflater {

void ParseLazily(Parsing& parsing, size_t begin, size_t end) {
  MatchWindow& window = parsing.window;
  // The window is not held further while a range is parsed.
  const MatchWindow::Chains chains = window.HeldChains();
  Block& block = parsing.block;
  const int lazyEnough = parsing.effort.lazyEnough;
  size_t at = begin;
  Found pending;
  // The place before `at` is still to be written: as the match found there (`pending`), unless
  // that is too short or the place at `at` has a longer one, and then as its byte.
  bool previousPending = false;
  // Where a place's key lies whole in the image, inserting it is a few instructions and its
  // chain is searched only when it reaches back into the window.
  const size_t wholeKeys = chains.WholeKeysEnd();
  while (at < end) {
    // Beside a pending match, only a longer one changes anything.
    const int longerThan = previousPending ? pending.length : 0;
    Found here;
    if (at < wholeKeys) {
      const uint32_t stored = chains.InsertAndHead(at);
      if (MatchWindow::Chains::InReach(at, stored)) {
        here = chains.Find(at, stored, end, longerThan, false);
      }
    } else {
      here = chains.InsertAndFind(at, end, longerThan, false);
    }
    if (previousPending) {
      if (pending.length >= kMinMatch && pending.length >= here.length) {
        block.Match(pending.length, pending.distance);
        const size_t stop = at - 1 + static_cast<size_t>(pending.length);
        chains.Insert(at + 1, stop);
        at = stop;
        previousPending = false;
        continue;
      }
      block.Literal(*chains.At(at - 1));
    }
    if (here.length >= lazyEnough) {
      block.Match(here.length, here.distance);
      const size_t stop = at + static_cast<size_t>(here.length);
      chains.Insert(at + 1, stop);
      at = stop;
      previousPending = false;
      continue;
    }
    pending = here;
    previousPending = true;
    ++at;
    // A long range without repeated lines still ends blocks; the byte before `at` is pending.
    if (at % kFlushCheckInterval == 0) parsing.FlushIfFull(at - 1);
  }
  if (previousPending) block.Literal(*chains.At(at - 1));
}

}  // namespace deflater
