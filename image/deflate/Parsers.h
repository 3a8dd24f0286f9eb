// The two ways of choosing the symbols of a range of places, each in its own file (libdeflate
// keeps its strategies together in one): greedy at the searched places where a source names a few
// (GreedyParser.cpp), lazy at every place otherwise (LazyParser.cpp).
#pragma once

#include <cstddef>

#include "image/deflate/BitWriter.h"
#include "image/deflate/Block.h"
#include "image/deflate/Deflater.h"
#include "image/deflate/MatchWindow.h"
#include "image/deflate/ScanlineReader.h"

namespace deflater {

// How often a long range without repeated lines asks whether its block is full: a block may run
// this many bytes past kBlockSymbols, and the check costs nothing in between (TUNABLES.md).
constexpr size_t kFlushCheckInterval = 0x1000;

// What a parser works with: the scanlines, the window it matches in, the block it adds symbols
// to and where a full block goes.
struct Parsing {
  ScanlineReader& reader;
  MatchWindow& window;
  Block& block;
  BitWriter& out;
  DeflateEffort effort;

  // Ends the block at place `at` if it is full; true if it did.
  bool FlushIfFull(size_t at) { return block.symbolCount >= kBlockSymbols && EndBlock(at); }
  // Ends the block at place `at` if it has symbols and the image goes on; true if it did.
  bool EndBlock(size_t at) {
    if (block.symbolCount == 0 || at >= reader.Total()) return false;
    WriteBlock(block, reader, at, false, out);
    block.Reset(at);
    return true;
  }

  // Inserts the searched places in [begin, end).
  void InsertSearched(size_t begin, size_t end) {
    const MatchWindow::Chains chains = window.HeldChains();
    if (reader.SearchesAll()) return chains.Insert(begin, end);
    chains.InsertSearched(begin, end, reader.NextSearchedTable());
  }
};

// The symbols of places [begin, end), each match against everything before it and none reaching
// past `end`; the places before `begin` have theirs. The window holds [begin, end) and
// kHashReadAhead past it (or to the end).

// Where only some places are searched: a match found at one is taken at once and extended back
// over the literals before it.
// Its last match may run on past `end`, up to matchEnd (which the window holds with
// kHashReadAhead past it): the place it stops at is returned.
size_t ParseGreedily(Parsing& parsing, size_t begin, size_t end, size_t matchEnd);

// Where every place is searched: a match is taken only when the next place has no longer one.
void ParseLazily(Parsing& parsing, size_t begin, size_t end);

// The symbols of [begin, end) and, where only some places are searched, of the bytes up to
// matchEnd (at least end) that a match running on past end takes; returns where they end.
inline size_t Parse(Parsing& parsing, size_t begin, size_t end, size_t matchEnd) {
  if (parsing.reader.SearchesAll()) {
    ParseLazily(parsing, begin, end);
    return end;
  }
  return ParseGreedily(parsing, begin, end, matchEnd);
}

}  // namespace deflater
