// The scanline deflater's one entry, and the words its files share. What it is given is in
// ScanlineSource.h; ScanlineDeflater.cpp drives it a run of copies at a time, through its parts:
// ScanlineReader (the one reader of the source), MatchWindow (the bytes still needed and the hash
// chains over them), Parsers (the two ways of choosing symbols), Block (a block's symbols and
// their writing), Huffman, BitWriter, Format.h, ByteRuns.h and Adler32.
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

#include <cstdint>

#include "image/deflate/ScanlineSource.h"

namespace deflater {

class BitWriter;
class CallMemory;

// Writes the deflate blocks of the source's scanlines to out (the last one final) and returns
// their Adler-32. The call's working memory is asked for in `memory`, with the output's room it
// was made with, into which out's bytes are moved.
uint32_t DeflateScanlines(const ScanlineSource& source, DeflateEffort effort, CallMemory& memory,
                          BitWriter& out);

}  // namespace deflater
