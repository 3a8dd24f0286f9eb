// What the deflater is given: its scanlines and how hard it looks for matches. Outside the
// deflater namespace, so that the public image/Deflate.h can pass them on without opening it.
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
  // Null: nothing is known of any line.
  size_t (*copiesEnd)(void* context, size_t line) = nullptr;
  // Where only some places of a line can begin a match (a QR raster's modules of 8 pixels or
  // more begin at their first whole byte, or at a byte edge, and the bytes between repeat the
  // module's), those places: `stride` flags, nonzero at the offsets in a line where a match may
  // begin. Only they are hashed and searched, and a match found at one is taken at once and
  // extended back over the literals before it. Null: every place, lazily matched.
  const uint8_t* searchedOffsets = nullptr;
};
