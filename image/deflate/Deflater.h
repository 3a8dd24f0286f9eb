// The scanline deflater: what it is given, and its one entry. The folder's other files are its
// parts: ScanlineReader (the one reader of the source), MatchWindow (the bytes still needed and the
// hash chains over them), Parsers (the two ways of choosing symbols), Block (a block's symbols and
// their writing), Huffman, BitWriter, Format.h and Adler32.
//
// The deflater's words, used alike in every file here:
// - line: a scanline's number, 0 to lines - 1. Variables that count lines say so in their name
//   (firstLine, endLine, fromLine); every other position is a place.
// - place: a byte's position in the scanlines taken as one sequence, line * stride + offset.
//   A match begins at a place and copies the bytes at an earlier one.
// - copies: the lines after a line that equal it; with that line they make a run of copies. The
//   source may announce a run (copiesEnd); the deflater compares the lines after it itself.
// - held: a place is held while the window has its byte, from the lowest place still needed to
//   the end of the lines asked for so far.
// - left unread: lines well inside a long run of copies that no match and no hash reaches: the
//   source is never asked for them and the window never writes them.
// - searched: a place where a match may begin. Where the source names a few offsets of a line,
//   only the places at them are hashed and searched; otherwise every place is.
#pragma once

#include <cstddef>
#include <cstdint>

// How hard the matcher looks for earlier copies of a byte string.
struct DeflateEffort {
  int searchDepth;   // earlier places with the same hash that one search compares
  int searchEnough;  // a match this long ends the search
  int lazyEnough;    // a match this long is taken at once, without trying the next place
};

// Scanlines of `stride` bytes (1 to 32768), asked for by line number, mostly in order; a line may
// be asked for again.
struct ScanlineSource {
  size_t stride = 0;
  size_t lines = 0;
  void* context = nullptr;
  // Writes scanline `line` (stride bytes) to out.
  void (*copyLine)(void* context, size_t line, uint8_t* out) = nullptr;
  // The end of the run of lines known to equal `line`: lines line .. result - 1 are copies of it.
  // Returns line + 1 where nothing is known; the deflater compares the lines after it itself.
  size_t (*copiesEnd)(void* context, size_t line) = nullptr;
  // Where only some places of a line can begin a match (a QR raster's modules of 8 pixels or
  // more begin at their first whole byte, or at a byte edge, and the bytes between repeat the
  // module's), those places: `stride` flags, nonzero at the offsets in a line where a match may
  // begin. Only they are hashed and searched, and a match found at one is taken at once and
  // extended back over the literals before it. Null: every place, lazily matched.
  const uint8_t* searchedOffsets = nullptr;
};

namespace deflate {

class BitWriter;

// Writes the deflate blocks of the source's scanlines to out (the last one final) and returns
// their Adler-32.
uint32_t DeflateScanlines(const ScanlineSource& source, DeflateEffort effort, BitWriter& out);

}  // namespace deflate
