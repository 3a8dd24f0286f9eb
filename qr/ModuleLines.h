// A row or column of a symbol as a set of bits, so that the mask score can look at 64 modules
// in one step instead of one. The width is a template argument: a symbol up to 64 modules wide
// (versions 1 to 11) is scored one word a line, and a diagonal that starts past a word's end
// leaves that word out. The operations on lines are the score's own (MaskScoreTerms.inc).
#pragma once

#include <array>
#include <cstdint>

// Module i is bit i % 64 of words[i / 64]. Not cleared when made: the mask trials keep several
// symbols' worth of lines and write only the words that are read.
template <int Words>
struct ModuleBits {
  std::array<uint64_t, Words> words;
};

// The widest line, version 40's 177 modules, held in three words.
constexpr int kLineWords = 3;
constexpr int kModuleLineBits = 64 * kLineWords;
using ModuleLine = ModuleBits<kLineWords>;
