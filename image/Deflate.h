// The zlib stream (RFC 1950, deflate RFC 1951) of an image's scanlines, made as the scanlines are
// produced: the deflater keeps its window and the rows it still needs, never the whole image.
#pragma once

#include <cstddef>
#include <cstdint>

#include "image/deflate/CallMemory.h"
#include "image/deflate/ScanlineSource.h"

// Appends the zlib stream of the source's scanlines to out. A scanline equal to the one above it
// costs a back-reference per 258 bytes and no search: the rows of a module repeat each other, and
// only the first row of each is matched byte by byte. The call's working memory is one block asked
// for in `memory`, together with the output's room that memory was made with; out's bytes move
// there, and memory must outlive out.
void AppendZlibStream(const ScanlineSource& source, DeflateEffort effort,
                      deflater::CallMemory& memory, deflater::OutputBytes& out);
