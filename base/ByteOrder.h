// The byte order the pipeline is written for. Every target (x86-64 and i386, Windows and Linux)
// is little-endian, and the code that loads or stores bytes as machine words (eight cells or
// scanline bytes in one word, four output bytes in one store) takes byte j of a word for its bits
// 8j to 8j + 7. A second path for the other order would be code that no build compiles or tests,
// so each file that relies on the order includes this instead, and a big-endian build stops here.
#pragma once

#include <bit>

static_assert(std::endian::native == std::endian::little,
              "the pipeline loads and stores bytes as little-endian words");
