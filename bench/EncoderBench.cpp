// The QR symbol encoder on the largest symbol (version 40, a full text at each level) and on the
// smallest (version 1), where the fixed costs of a call show.
#include <benchmark/benchmark.h>

#include <string>
#include <variant>

#include "qr/Encoder.h"
#include "qr/ErrorCorrection.h"
#include "qr/FunctionPatterns.h"
#include "qr/Masking.h"
#include "tests/qr/QrTestSupport.h"  // the score of a finished matrix

namespace {

constexpr int16_t kVersion40 = 39;

// The longest texts that version 40 holds at L, M, Q and H.
constexpr int kFullTextBytes[4] = {2953, 2331, 1663, 1273};

CorrectionLevel LevelOf(const benchmark::State& state) {
  return kAllLevels[static_cast<size_t>(state.range(0))];
}

std::string FullText(CorrectionLevel level) {
  std::string bytes;
  for (int i = 0; i < kFullTextBytes[LevelRow(level)]; ++i) {
    bytes += static_cast<char>((i * 131 + 7) & 0xFF);
  }
  return bytes;
}

// Text bytes to finished symbol: codewords, function patterns, eight trial masks, final placement.
void BM_EncodeVersion40Symbol(benchmark::State& state) {
  const CorrectionLevel level = LevelOf(state);
  const std::string text = FullText(level);
  for (auto _ : state) {
    const EncodeResult symbol = EncodeSymbol(text, level);
    benchmark::DoNotOptimize(std::get<QrSymbol>(symbol).matrix.cells.data());
  }
}
BENCHMARK(BM_EncodeVersion40Symbol)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// A text that fills version 1 at each level: 17, 14, 11 and 7 bytes.
void BM_EncodeVersion1Symbol(benchmark::State& state) {
  constexpr int kVersion1Bytes[4] = {17, 14, 11, 7};
  const CorrectionLevel level = LevelOf(state);
  const std::string text(static_cast<size_t>(kVersion1Bytes[LevelRow(level)]), 'q');
  for (auto _ : state) {
    const EncodeResult symbol = EncodeSymbol(text, level);
    benchmark::DoNotOptimize(std::get<QrSymbol>(symbol).matrix.cells.data());
  }
}
BENCHMARK(BM_EncodeVersion1Symbol)->DenseRange(0, 3);

void BM_EncodeCodewordsVersion40(benchmark::State& state) {
  const CorrectionLevel level = LevelOf(state);
  const std::string text = FullText(level);
  for (auto _ : state) {
    benchmark::DoNotOptimize(EncodeCodewords(level, text, kVersion40).data());
  }
}
BENCHMARK(BM_EncodeCodewordsVersion40)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The eight trials and the finished symbol.
void BM_SelectMaskVersion40(benchmark::State& state) {
  const Codewords codewords =
      EncodeCodewords(CorrectionLevel::L, FullText(CorrectionLevel::L), kVersion40);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SelectMask(kVersion40, codewords, CorrectionLevel::L).matrix);
  }
}
BENCHMARK(BM_SelectMaskVersion40)->Unit(benchmark::kMicrosecond);

void BM_ScoreMaskVersion40(benchmark::State& state) {
  const ModuleMatrix matrix =
      SymbolWithMask(FullText(CorrectionLevel::L), CorrectionLevel::L, 0).matrix;
  for (auto _ : state) benchmark::DoNotOptimize(ScoreMask(matrix));
}
BENCHMARK(BM_ScoreMaskVersion40)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
