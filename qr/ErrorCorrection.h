// The second stage of the encoder: data codewords, their Reed-Solomon error-correction codewords
// and the interleaved codeword sequence of the symbol.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "qr/Types.h"

// The steps from the data codewords to the symbol's codeword sequence, in the order the encoder
// (Encoder.cpp) takes them: blocks, each block's error-correction codewords, then the blocks
// interleaved.

// The error-correction blocks of a symbol, each a view of consecutive data codewords.
using DataBlocks = std::vector<std::span<const uint8_t>>;

// Deals the data codewords out to the version's blocks: with D codewords in B blocks, the first
// B - D mod B blocks take D / B codewords and the others one more.
DataBlocks SplitIntoBlocks(CorrectionLevel level, std::span<const uint8_t> codewords,
                           int16_t versionIndex);

// The generator polynomial of one degree, multiplied by every field element: products[f] holds
// f·g1 ... f·gn, coefficient j in byte j % 8 (from the least significant) of word j / 8.
struct EcEncoder {
  int16_t degree = 0;
  std::array<std::array<uint64_t, 4>, 256> products{};
};

// For a degree that has a row in GeneratorPolynomials (at most 32).
EcEncoder MakeEcEncoder(int16_t degree);

// The remainder of data(x) · x^n divided by the encoder's generator polynomial of degree
// n = ec.size(), highest-degree coefficient first. ec.size() must be the encoder's degree.
void ComputeBlockEc(const EcEncoder& encoder, std::span<const uint8_t> data, std::span<uint8_t> ec);

// The error-correction codewords of every block, block after block,
// EcCodewordsPerBlock[level][versionIndex] each.
Codewords ComputeEcCodewords(CorrectionLevel level, const DataBlocks& blocks, int16_t versionIndex);

// The data codewords column by column across the blocks (shorter blocks drop out of the last
// column), then the error-correction codewords likewise (ecCodewords as ComputeEcCodewords gives
// them, the same number for every block).
Codewords InterleaveCodewords(const DataBlocks& blocks, const Codewords& ecCodewords);
