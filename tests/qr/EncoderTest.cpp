// The encoder's entry point: bytes and level in, the finished symbol or the reason out.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <variant>

#include "QrTestSupport.h"
#include "qr/DataBitStream.h"
#include "qr/Encoder.h"
#include "qr/Tables.h"
#include "support/ComponentFacts.h"

namespace {

TEST(Encoder, TextTooLongForAnyVersionIsTheFailure) {
  struct Case {
    CorrectionLevel level;
    size_t bytes;
  };
  // Each length is one byte more than version 40 holds at its level: 2953 at L and 1273 at H.
  for (const Case& c : {Case{CorrectionLevel::L, 2954}, Case{CorrectionLevel::H, 1274}}) {
    const EncodeResult result = EncodeSymbol(std::string(c.bytes, '\0'), c.level);
    ASSERT_TRUE(std::holds_alternative<EncodeError>(result)) << c.bytes << " bytes at " << c.level;
    EXPECT_EQ(std::get<EncodeError>(result), EncodeError::kTextTooLong);
  }
}

TEST(Encoder, FailuresStayWithTheirCallEvenAcrossThreads) {
  // The worker writes this variable and the test reads it only after the join, which orders the
  // two without a lock.
  EncodeResult onWorker;
  std::thread worker(
      [&onWorker] { onWorker = EncodeSymbol(std::string(1274, '0'), CorrectionLevel::H); });
  worker.join();
  // This success comes after the worker's failure. If the outcome were kept in shared state, one
  // of the two results would show the other's.
  const EncodeResult here = EncodeSymbol("abc", CorrectionLevel::H);
  ASSERT_TRUE(std::holds_alternative<EncodeError>(onWorker));
  EXPECT_EQ(std::get<EncodeError>(onWorker), EncodeError::kTextTooLong);
  EXPECT_TRUE(std::holds_alternative<QrSymbol>(here));
}

TEST(Encoder, GivesTheSmallestVersionTheChosenMaskAndEveryModuleSet) {
  const std::pair<std::string, CorrectionLevel> texts[] = {
      {"", CorrectionLevel::L},
      {"abc", CorrectionLevel::M},
      {std::string(400, '\xA7'), CorrectionLevel::Q},
      {std::string(facts::kMostBytes[3], 'U'), CorrectionLevel::H}};
  for (const auto& [text, level] : texts) {
    SCOPED_TRACE(testing::Message() << text.size() << " bytes at " << level);
    const EncodeResult result = EncodeSymbol(text, level);
    ASSERT_TRUE(std::holds_alternative<QrSymbol>(result));
    const QrSymbol& symbol = std::get<QrSymbol>(result);
    EXPECT_EQ(symbol.versionIndex, ChooseVersion(level, text.size()));
    // The matrix includes a quiet zone of four modules on each side, so version 1 gives 21 + 8 =
    // 29.
    EXPECT_EQ(symbol.matrix.side, SymbolSizes[static_cast<size_t>(symbol.versionIndex)] + 8);
    // The function patterns leave cells at kUnset for the data and format modules; none may remain
    // in a finished symbol.
    for (const uint8_t cell : symbol.matrix.cells) ASSERT_TRUE(cell == kLight || cell == kDark);

    // The chosen mask applied module by module to the same codewords makes the same symbol;
    // another mask does not.
    const MaskedForTests fixed = SymbolWithMask(text, level, symbol.mask);
    EXPECT_EQ(fixed.versionIndex, symbol.versionIndex);
    EXPECT_EQ(fixed.matrix.cells, symbol.matrix.cells);
    // The remainder wraps mask 7 round to 0. The inequality shows that the comparison above can
    // tell masks apart.
    EXPECT_NE(SymbolWithMask(text, level, (symbol.mask + 1) % 8).matrix.cells, symbol.matrix.cells);
  }
}

}  // namespace
