// Deflate's Huffman codes, table by table: every code complete and within its limit, as cheap as
// the best code a brute-force search finds on small alphabets, canonical as RFC 1951 shows, and
// the code-length run coding read back by a decoder written here from the RFC.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "image/deflate/Huffman.h"

namespace {

using deflater::CodeLengths;

template <size_t N>
uint64_t KraftSum(const std::array<uint8_t, N>& lengths, int maxBits) {
  uint64_t sum = 0;
  for (const uint8_t length : lengths) {
    if (length != 0) sum += uint64_t{1} << (maxBits - length);
  }
  return sum;
}

template <size_t N>
uint64_t Cost(const std::array<uint32_t, N>& counts, const std::array<uint8_t, N>& lengths) {
  uint64_t cost = 0;
  for (size_t s = 0; s < N; ++s) cost += uint64_t{counts[s]} * lengths[s];
  return cost;
}

// The cheapest code with lengths 1..maxBits for the used symbols, by trying every assignment
// in which a more frequent symbol never has the longer code (an optimal code has one such).
uint64_t BruteForceCost(std::vector<uint32_t> counts, int maxBits) {
  std::sort(counts.rbegin(), counts.rend());
  uint64_t best = UINT64_MAX;
  std::function<void(size_t, int, uint64_t, uint64_t)> search = [&](size_t i, int shortest,
                                                                    uint64_t kraft, uint64_t cost) {
    if (kraft > (uint64_t{1} << maxBits) || cost >= best) return;
    if (i == counts.size()) {
      best = cost;
      return;
    }
    for (int length = shortest; length <= maxBits; ++length) {
      search(i + 1, length, kraft + (uint64_t{1} << (maxBits - length)), cost + counts[i] * length);
    }
  };
  search(0, 1, 0, 0);
  return best;
}

// Random counts over the literal/length alphabet (limit 15) and the code-length alphabet
// (limit 7), some steep enough that the optimal code would be longer than the limit.
template <size_t N>
void CheckRandomCodes(int maxBits, uint32_t seed) {
  std::mt19937 random(seed);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(testing::Message() << "alphabet " << N << ", round " << round);
    std::array<uint32_t, N> counts{};
    const int used = 1 + static_cast<int>(random() % N);
    const bool steep = round % 3 == 0;
    for (int i = 0; i < used; ++i) {
      const size_t symbol = random() % N;
      counts[symbol] = steep ? 1u << (random() % 28) : 1 + static_cast<uint32_t>(random() % 1000);
    }
    const auto lengths = CodeLengths(counts, maxBits);
    EXPECT_EQ(KraftSum(lengths, maxBits), uint64_t{1} << maxBits);
    size_t nonzero = 0;
    for (size_t s = 0; s < N; ++s) {
      EXPECT_LE(lengths[s], maxBits);
      if (counts[s] != 0) {
        EXPECT_NE(lengths[s], 0) << "symbol " << s;
      }
      nonzero += lengths[s] != 0;
    }
    EXPECT_GE(nonzero, 2u) << "a code of one symbol is incomplete";
  }
}

TEST(Huffman, CodesAreCompleteWithinTheirLimitAndCoverEveryUsedSymbol) {
  CheckRandomCodes<286>(deflater::kMaxCodeBits, 20261213);
  CheckRandomCodes<30>(deflater::kMaxCodeBits, 1951);
  CheckRandomCodes<19>(7, 1950);
}

TEST(Huffman, SmallAlphabetsCostWhatTheBestCodeCosts) {
  struct Case {
    const char* what;
    std::vector<uint32_t> counts;
    int maxBits;
  } cases[] = {
      {"two symbols", {5, 9}, 15},
      {"equal counts", {4, 4, 4, 4, 4}, 15},
      {"textbook", {45, 13, 12, 16, 9, 5}, 15},
      {"powers of two", {1, 2, 4, 8, 16, 32, 64}, 15},
      {"Fibonacci, no limit reached", {1, 1, 2, 3, 5, 8, 13, 21}, 15},
      {"Fibonacci, limited to 4 bits", {1, 1, 2, 3, 5, 8, 13, 21}, 4},
      {"Fibonacci, limited to 5 bits", {1, 1, 2, 3, 5, 8, 13, 21, 34, 55}, 5},
      {"one heavy symbol, limit 3", {1000, 1, 1, 1, 1, 1, 1, 1}, 3},
      {"limit 7 of the code-length code", {1, 1, 1, 2, 3, 5, 8, 13, 21, 34, 55}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::array<uint32_t, 16> counts{};
    std::copy(c.counts.begin(), c.counts.end(), counts.begin());
    const auto lengths = CodeLengths(counts, c.maxBits);
    EXPECT_EQ(KraftSum(lengths, c.maxBits), uint64_t{1} << c.maxBits);
    EXPECT_EQ(Cost(counts, lengths), BruteForceCost(c.counts, c.maxBits));
  }
}

// RFC 1951, 3.2.2: lengths (3, 3, 3, 3, 3, 2, 4, 4) for A..H give the codes 010, 011, 100, 101,
// 110, 00, 1110, 1111. The deflater keeps them bit-reversed, first bit lowest.
TEST(Huffman, CanonicalCodesAreTheRfcExample) {
  const std::array<uint8_t, 8> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
  const std::array<uint16_t, 8> expected = {0b010, 0b110, 0b001,  0b101,
                                            0b011, 0b00,  0b0111, 0b1111};
  EXPECT_EQ(deflater::CanonicalCodes(lengths), expected);
}

// Decodes a code-length sequence as an inflater does (RFC 1951, 3.2.7).
std::vector<uint8_t> Expand(const std::vector<deflater::CodeLengthItem>& items) {
  std::vector<uint8_t> lengths;
  for (const auto& item : items) {
    if (item.symbol < 16) {
      EXPECT_EQ(item.extraBits, 0);
      lengths.push_back(item.symbol);
    } else if (item.symbol == 16) {
      EXPECT_EQ(item.extraBits, 2);
      EXPECT_FALSE(lengths.empty());
      lengths.insert(lengths.end(), 3 + item.extraValue, lengths.empty() ? 0 : lengths.back());
    } else {
      EXPECT_EQ(item.extraBits, item.symbol == 17 ? 3 : 7);
      lengths.insert(lengths.end(), (item.symbol == 17 ? 3 : 11) + item.extraValue, 0);
    }
    EXPECT_LT(item.extraValue, 1u << item.extraBits);
  }
  return lengths;
}

TEST(Huffman, CodeLengthRunsReadBackAndUseTheRepeatCodes) {
  struct Case {
    const char* what;
    std::vector<uint8_t> lengths;
    size_t items;  // the fewest the run coding needs
  } cases[] = {
      {"no runs", {1, 2, 3, 4, 5}, 5},
      {"a run of 7 of one length", {8, 8, 8, 8, 8, 8, 8}, 2},
      {"a run of 2 zeros", {5, 0, 0, 5}, 4},
      {"3 zeros", {5, 0, 0, 0, 5}, 3},
      {"138 zeros", std::vector<uint8_t>(138, 0), 1},
      {"139 zeros", std::vector<uint8_t>(139, 0), 2},
      {"149 zeros", std::vector<uint8_t>(149, 0), 2},
      {"a run of 20 eights", std::vector<uint8_t>(20, 8), 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto items = deflater::RunLengthCoded(c.lengths);
    EXPECT_EQ(Expand(items), c.lengths);
    EXPECT_EQ(items.size(), c.items);
  }
}

}  // namespace
