// The byte-order helpers against bytes written out by hand, at an odd address so that no load or
// store is aligned, and with the bytes around a store left as they were.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "base/ByteOrder.h"

namespace {

constexpr std::array<uint8_t, 10> kBytes = {0xEE, 0x01, 0x02, 0x03, 0x04,
                                            0x05, 0x06, 0x07, 0x08, 0xEE};
const uint8_t* const kAt = kBytes.data() + 1;

TEST(ByteOrder, LoadsReadTheBytesInTheirNamedOrder) {
  EXPECT_EQ(LoadLe32(kAt), 0x04030201U);
  EXPECT_EQ(LoadBe32(kAt), 0x01020304U);
  EXPECT_EQ(LoadLe64(kAt), 0x0807060504030201ULL);
  EXPECT_EQ(LoadBe64(kAt), 0x0102030405060708ULL);
}

TEST(ByteOrder, StoresWriteTheBytesInTheirNamedOrderAndNoOthers) {
  struct Case {
    const char* name;
    void (*store)(uint8_t*);
    size_t width;
    std::array<uint8_t, 8> expected;
  };
  const Case cases[] = {
      {"StoreLe32", [](uint8_t* at) { StoreLe32(at, 0x04030201U); }, 4, {1, 2, 3, 4}},
      {"StoreBe32", [](uint8_t* at) { StoreBe32(at, 0x01020304U); }, 4, {1, 2, 3, 4}},
      {"StoreLe64",
       [](uint8_t* at) { StoreLe64(at, 0x0807060504030201ULL); },
       8,
       {1, 2, 3, 4, 5, 6, 7, 8}},
      {"StoreBe64",
       [](uint8_t* at) { StoreBe64(at, 0x0102030405060708ULL); },
       8,
       {1, 2, 3, 4, 5, 6, 7, 8}},
  };
  for (const Case& c : cases) {
    std::array<uint8_t, 10> buffer;
    buffer.fill(0xEE);
    c.store(buffer.data() + 1);
    for (size_t i = 0; i < buffer.size(); ++i) {
      const uint8_t expected = i >= 1 && i <= c.width ? c.expected[i - 1] : 0xEE;
      EXPECT_EQ(buffer[i], expected) << c.name << ", byte " << i;
    }
  }
}

}  // namespace
