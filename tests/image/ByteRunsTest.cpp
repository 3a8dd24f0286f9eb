// The longest stretch of one byte value in a line, which decides where a run of copies may take
// distance 1: found whatever the sampling offsets the finder compares first.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/deflate/ByteRuns.h"

namespace {

struct StretchCase {
  const char* name;
  size_t size;
  // Stretches of one value laid over a line of alternating bytes: [from, to) of value.
  std::vector<std::pair<size_t, size_t>> stretches;
  size_t atLeast;
  size_t from;  // expected; from == to: none
  size_t to;
};

TEST(LongestStretchOfOneValue, FindsTheLongestOrNone) {
  const StretchCase cases[] = {
      {"none in alternating bytes", 1000, {}, 259, 0, 0},
      {"one byte short", 1000, {{300, 558}}, 259, 0, 0},
      {"just long enough", 1000, {{300, 559}}, 259, 300, 559},
      {"at the line's start", 1000, {{0, 400}}, 259, 0, 400},
      {"at the line's end", 1000, {{601, 1000}}, 259, 601, 1000},
      {"the whole line", 777, {{0, 777}}, 259, 0, 777},
      {"the longer of two", 2000, {{10, 400}, {700, 1500}}, 259, 700, 1500},
      {"the first of two as long", 2000, {{10, 400}, {1000, 1390}}, 259, 10, 400},
      {"short ones around a sample", 1000, {{120, 135}, {250, 260}}, 259, 0, 0},
      {"a short minimum", 40, {{5, 9}}, 4, 5, 9},
  };
  for (const StretchCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> line(c.size);
    for (size_t i = 0; i < c.size; ++i) line[i] = static_cast<uint8_t>(i % 2 == 0 ? 0x0F : 0xF0);
    for (const auto& [from, to] : c.stretches) std::fill(line.begin() + from, line.begin() + to, 0);
    const deflater::ByteStretch found =
        deflater::LongestStretchOfOneValue(line.data(), line.size(), c.atLeast);
    EXPECT_EQ(found.from, c.from);
    EXPECT_EQ(found.to, c.to);
  }
}

}  // namespace
