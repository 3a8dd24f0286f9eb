// The QR symbol encoder on the largest symbol: version 40, a full text at each level.
#include <benchmark/benchmark.h>

#include <string>

#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"
#include "qr/Tables.h"

namespace {

// The longest texts that version 40 holds at L, M, Q and H.
constexpr int kFullTextBytes[4] = {2953, 2331, 1663, 1273};

BitString FullText(CorrectionLevel level) {
  BitString bits;
  for (int i = 0; i < kFullTextBytes[level]; ++i) {
    const int byte = (i * 131 + 7) & 0xFF;
    for (int b = 7; b >= 0; --b) bits += (byte >> b & 1) != 0 ? '1' : '0';
  }
  return bits;
}

// Text bits to finished symbol: codewords, function patterns, eight trial masks, final placement.
void BM_EncodeVersion40Symbol(benchmark::State& state) {
  const auto level = static_cast<CorrectionLevel>(state.range(0));
  const BitString text = FullText(level);
  for (auto _ : state) {
    int16_t bitCount = 0;
    int16_t versionIndex = 0;
    const CodewordBits bits = EncodeCodewords(text, level, bitCount, versionIndex);
    ModuleMatrix matrix = LayOutFunctionPatterns(versionIndex);
    benchmark::DoNotOptimize(
        SelectMask(matrix, bits, level, bitCount, SymbolSizes[static_cast<size_t>(versionIndex)]));
    benchmark::DoNotOptimize(matrix.cells.data());
  }
}
BENCHMARK(BM_EncodeVersion40Symbol)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

void BM_EncodeCodewordsVersion40(benchmark::State& state) {
  const auto level = static_cast<CorrectionLevel>(state.range(0));
  const BitString text = FullText(level);
  for (auto _ : state) {
    int16_t bitCount = 0;
    int16_t versionIndex = 0;
    benchmark::DoNotOptimize(EncodeCodewords(text, level, bitCount, versionIndex).data());
  }
}
BENCHMARK(BM_EncodeCodewordsVersion40)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The eight trials and the final placement, on a fresh copy of the laid-out matrix each time.
void BM_SelectMaskVersion40(benchmark::State& state) {
  const BitString text = FullText(0);
  int16_t bitCount = 0;
  int16_t versionIndex = 0;
  const CodewordBits bits = EncodeCodewords(text, 0, bitCount, versionIndex);
  const ModuleMatrix laidOut = LayOutFunctionPatterns(versionIndex);
  ModuleMatrix matrix = laidOut;
  for (auto _ : state) {
    matrix.cells = laidOut.cells;
    benchmark::DoNotOptimize(SelectMask(matrix, bits, 0, bitCount, 177));
  }
}
BENCHMARK(BM_SelectMaskVersion40)->Unit(benchmark::kMicrosecond);

void BM_ScoreMaskVersion40(benchmark::State& state) {
  const BitString text = FullText(0);
  int16_t bitCount = 0;
  int16_t versionIndex = 0;
  const CodewordBits bits = EncodeCodewords(text, 0, bitCount, versionIndex);
  ModuleMatrix matrix = LayOutFunctionPatterns(versionIndex);
  ApplyMask(matrix, bits, 0, bitCount, 177, 0);
  for (auto _ : state) benchmark::DoNotOptimize(ScoreMask(matrix, 177));
}
BENCHMARK(BM_ScoreMaskVersion40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
