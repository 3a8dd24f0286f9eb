#include "qr/ErrorCorrection.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "base/Checks.h"
#include "qr/MadeOnFirstUse.h"
#include "qr/Tables.h"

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

namespace {

// Each degree's encoder is made at its first use (MadeOnFirstUse).
const EcEncoder& SharedEcEncoder(int16_t degree) {
  constexpr size_t kRows = std::tuple_size_v<std::decay_t<decltype(GeneratorPolynomials)>>;
  size_t row = 0;
  while (row + 1 < kRows && GeneratorPolynomials[row][0] != degree) ++row;
  LUMVARO_CHECK(GeneratorPolynomials[row][0] == degree);
  return MadeOnFirstUse<kRows>(row, []<size_t Row>() -> const EcEncoder& {
    static const EcEncoder encoder = MakeEcEncoder(GeneratorPolynomials[Row][0]);
    return encoder;
  });
}

}  // namespace

void ComputeBlockEc(const EcEncoder& encoder, std::span<const uint8_t> data,
                    std::span<uint8_t> ec) {
  LUMVARO_CHECK(ec.size() == static_cast<size_t>(encoder.degree) && ec.size() <= 32);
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
  const EcEncoder& encoder = SharedEcEncoder(perBlock);
  const auto n = static_cast<size_t>(perBlock);
  Codewords ecCodewords(blocks.size() * n);
  for (size_t j = 0; j < blocks.size(); ++j) {
    ComputeBlockEc(encoder, blocks[j], std::span<uint8_t>(ecCodewords).subspan(j * n, n));
  }
  return ecCodewords;
}

Codewords InterleaveCodewords(const DataBlocks& blocks, const Codewords& ecCodewords) {
  const size_t count = blocks.size();
  const size_t perBlock = count == 0 ? 0 : ecCodewords.size() / count;
  size_t dataCount = 0;
  size_t shortest = SIZE_MAX;
  for (const auto& block : blocks) {
    dataCount += block.size();
    shortest = std::min(shortest, block.size());
  }
  Codewords sequence(dataCount + ecCodewords.size());
  // Written block by block: codeword i of block j goes to column i, row j, so consecutive
  // codewords of a block lie `count` places apart. The last column has rows only for the longer
  // blocks, in their order.
  size_t longerSoFar = 0;
  for (size_t j = 0; j < count; ++j) {
    const auto& block = blocks[j];
    LUMVARO_CHECK(block.size() <= shortest + 1);
    for (size_t i = 0; i < shortest; ++i) sequence[i * count + j] = block[i];
    if (block.size() > shortest) sequence[shortest * count + longerSoFar++] = block[shortest];
    for (size_t i = 0; i < perBlock; ++i) {
      sequence[dataCount + i * count + j] = ecCodewords[j * perBlock + i];
    }
  }
  return sequence;
}
