#include "qr/ErrorCorrection.h"

#include <algorithm>
#include <cstddef>

#include "qr/Checks.h"
#include "qr/Tables.h"

Codewords BitsToCodewords(const BitString& stream) {
  Codewords codewords(stream.size() / 8);
  for (size_t i = 0; i < codewords.size(); ++i) {
    unsigned value = 0;
    for (size_t b = 0; b < 8; ++b) value = value << 1 | (stream[8 * i + b] == '1' ? 1U : 0U);
    codewords[i] = static_cast<uint8_t>(value);
  }
  return codewords;
}

DataBlocks SplitIntoBlocks(CorrectionLevel level, std::span<const uint8_t> codewords,
                           int16_t versionIndex) {
  const size_t total = DataCapacityBits[LevelRow(level)][versionIndex] / 8;
  const size_t count = static_cast<size_t>(BlockCounts[LevelRow(level)][versionIndex]);
  const size_t shortLength = total / count;
  const size_t longBlocks = total % count;
  DataBlocks blocks;
  blocks.reserve(count);
  size_t start = 0;
  for (size_t j = 0; j < count; ++j) {
    const size_t length = shortLength + (j >= count - longBlocks ? 1 : 0);
    blocks.push_back(codewords.subspan(start, length));
    start += length;
  }
  return blocks;
}

EcEncoder MakeEcEncoder(int16_t degree) {
  EcEncoder encoder;
  encoder.degree = degree;
  encoder.products.assign(256, {});
  const auto* generator = FindGeneratorPolynomial(degree);
  if (generator == nullptr) return encoder;
  // Rows for 1, 2, 4 ... 128 by the log tables; every other row is a sum of those, since
  // multiplication distributes over addition (exclusive or).
  for (int power = 0; power < 8; ++power) {
    auto& row = encoder.products[size_t{1} << power];
    for (int j = 0; j < degree; ++j) {
      int exponent = power + (*generator)[static_cast<size_t>(j + 1)];
      if (exponent >= 255) exponent -= 255;
      row[static_cast<size_t>(j / 8)] |= static_cast<uint64_t>(GfExp[static_cast<size_t>(exponent)])
                                         << (8 * (j % 8));
    }
  }
  for (size_t f = 3; f < 256; ++f) {
    const size_t low = f & (~f + 1);
    if (low == f) continue;
    for (size_t w = 0; w < 4; ++w) {
      encoder.products[f][w] = encoder.products[low][w] ^ encoder.products[f - low][w];
    }
  }
  return encoder;
}

void ComputeBlockEc(const EcEncoder& encoder, std::span<const uint8_t> data,
                    std::span<uint8_t> ec) {
  LUMVARO_CHECK(ec.size() == static_cast<size_t>(encoder.degree) && ec.size() <= 32 &&
                encoder.products.size() == 256);
  // The remainder register, coefficient j in byte j % 8 of word j / 8: each data codeword plus
  // the coefficient leaving the register multiplies the generator into what is left.
  uint64_t r0 = 0, r1 = 0, r2 = 0, r3 = 0;
  for (const uint8_t codeword : data) {
    const auto& row = encoder.products[(codeword ^ r0) & 0xFF];
    r0 = (r0 >> 8 | r1 << 56) ^ row[0];
    r1 = (r1 >> 8 | r2 << 56) ^ row[1];
    r2 = (r2 >> 8 | r3 << 56) ^ row[2];
    r3 = (r3 >> 8) ^ row[3];
  }
  const uint64_t words[4] = {r0, r1, r2, r3};
  for (size_t j = 0; j < ec.size() && j < 32; ++j) {
    ec[j] = static_cast<uint8_t>(words[j / 8] >> (8 * (j % 8)));
  }
}

Codewords ComputeEcCodewords(CorrectionLevel level, const DataBlocks& blocks,
                             int16_t versionIndex) {
  const int16_t perBlock = EcCodewordsPerBlock[LevelRow(level)][versionIndex];
  const EcEncoder encoder = MakeEcEncoder(perBlock);
  const auto n = static_cast<size_t>(perBlock);
  Codewords ecCodewords(blocks.size() * n);
  for (size_t j = 0; j < blocks.size(); ++j) {
    ComputeBlockEc(encoder, blocks[j], std::span<uint8_t>(ecCodewords).subspan(j * n, n));
  }
  return ecCodewords;
}

CodewordBits InterleaveCodewords(const DataBlocks& blocks, const Codewords& ecCodewords) {
  const size_t perBlock = blocks.empty() ? 0 : ecCodewords.size() / blocks.size();
  size_t dataCount = 0;
  size_t longest = 0;
  for (const auto& block : blocks) {
    dataCount += block.size();
    longest = std::max(longest, block.size());
  }
  CodewordBits bits(8 * (dataCount + ecCodewords.size()));
  size_t at = 0;
  const auto write = [&bits, &at](uint8_t codeword) {
    for (int b = 7; b >= 0; --b) bits[at++] = static_cast<uint8_t>(codeword >> b & 1);
  };
  for (size_t i = 0; i < longest; ++i) {
    for (const auto& block : blocks) {
      if (i < block.size()) write(block[i]);
    }
  }
  for (size_t i = 0; i < perBlock; ++i) {
    for (size_t j = 0; j < blocks.size(); ++j) write(ecCodewords[j * perBlock + i]);
  }
  return bits;
}
