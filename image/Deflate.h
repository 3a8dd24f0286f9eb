// The zlib stream (RFC 1950, deflate RFC 1951) of a raster's scanlines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// How hard the matcher looks for earlier copies of a byte string: the number of earlier places
// with the same first three bytes that it compares, and the match length at which it stops.
struct DeflateEffort {
  int searchDepth;
  int niceLength;
};

// Appends the zlib stream of `lines` scanlines of `stride` bytes each (at most 32768) to out.
// A scanline equal to the one above it costs a back-reference per 258 bytes and no search: the
// rows of a module repeat each other, and only the first row of each is matched byte by byte.
void AppendZlibStream(const uint8_t* scanlines, size_t stride, size_t lines, DeflateEffort effort,
                      std::vector<uint8_t>& out);
