// The matrix after the function patterns: what is drawn, and what is left for the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QrTestSupport.h"
#include "qr/FunctionPatterns.h"
#include "qr/Tables.h"

namespace {

using Centres = std::set<std::pair<int, int>>;

// Centres of every 5 × 5 alignment pattern in the matrix: dark centre, light ring, dark ring.
Centres FindAlignmentPatterns(const ModuleMatrix& matrix, int n) {
  // Here n is the symbol's side without the quiet zone, and coordinates count from the symbol's
  // corner. Centres keep two modules from the edge so that the whole 5 × 5 square lies inside.
  Centres centres;
  for (int cx = 2; cx < n - 2; ++cx) {
    for (int cy = 2; cy < n - 2; ++cy) {
      bool matches = true;
      for (int dx = -2; dx <= 2 && matches; ++dx) {
        for (int dy = -2; dy <= 2 && matches; ++dy) {
          // The larger of the two distances numbers the rings: 0 at the centre, 1 on the eight
          // modules around it, 2 on the outside. So (1, -1) must be light and (2, 1) dark. A
          // kUnset module equals neither, so a half-drawn pattern is not counted.
          const bool lightRing = std::max(std::abs(dx), std::abs(dy)) == 1;
          matches = ModuleAt(matrix, cx + dx, cy + dy) == (lightRing ? kLight : kDark);
        }
      }
      if (matches) centres.emplace(cx, cy);
    }
  }
  return centres;
}

TEST(FunctionPatterns, LeaveExactlyTheDataRemainderAndFormatModulesUnset) {
  for (int16_t v = 0; v < kVersionCount; ++v) {
    SCOPED_TRACE(testing::Message() << "version " << v + 1);
    const ModuleMatrix matrix = LayOutFunctionPatterns(v);
    const int n = SymbolSizes[static_cast<size_t>(v)];
    ASSERT_EQ(matrix.side, n + 8);
    ASSERT_EQ(matrix.cells.size(), static_cast<size_t>(matrix.side * matrix.side));
    int unset = 0;
    for (int a = 0; a < matrix.side; ++a) {
      for (int b = 0; b < matrix.side; ++b) {
        const uint8_t cell = matrix.cells[static_cast<size_t>(a * matrix.side + b)];
        // The symbol takes cells 4 to n + 3 both ways, 4 to 24 in version 1. The test treats a and
        // b alike, so it does not matter which of them is the column.
        const bool quietZone = a < 4 || b < 4 || a >= n + 4 || b >= n + 4;
        if (quietZone) {
          ASSERT_EQ(cell, kLight) << "quiet-zone cell (" << a << ", " << b << ")";
        } else {
          ASSERT_TRUE(cell == kUnset || cell == kLight || cell == kDark);
          unset += cell == kUnset ? 1 : 0;
        }
      }
    }
    // 15 × 2 format modules and the dark module are written with the data.
    EXPECT_EQ(unset - 31, 8 * TotalCodewords(v) + kRemainderModules[static_cast<size_t>(v)]);
    // Worked out for version 1: 26 codewords are 208 modules, there are no remainder modules, and
    // the 31 written later make 239.
    if (v == 0) {
      EXPECT_EQ(unset, 239);
    }
  }
}

TEST(FunctionPatterns, FindersWithSeparatorsStandInThreeCorners) {
  // The top-left corner, 8 × 8 modules; the other two are its mirror images.
  const std::vector<std::string> corner = {
      "#######.", "#.....#.", "#.###.#.", "#.###.#.",
      "#.###.#.", "#.....#.", "#######.", "........",
  };
  // The smallest and the largest version. The finder is symmetric, so mirroring only moves the
  // separator, which must face the inside of the symbol: column 7 on the left becomes column n - 8
  // on the right.
  for (const int16_t v : {int16_t{0}, int16_t{39}}) {
    const ModuleMatrix matrix = LayOutFunctionPatterns(v);
    const int n = SymbolSizes[static_cast<size_t>(v)];
    for (int y = 0; y < 8; ++y) {
      for (int x = 0; x < 8; ++x) {
        const uint8_t expected =
            corner[static_cast<size_t>(y)][static_cast<size_t>(x)] == '#' ? kDark : kLight;
        EXPECT_EQ(ModuleAt(matrix, x, y), expected) << "top left (" << x << ", " << y << ")";
        EXPECT_EQ(ModuleAt(matrix, n - 1 - x, y), expected)
            << "top right (" << x << ", " << y << ")";
        EXPECT_EQ(ModuleAt(matrix, x, n - 1 - y), expected)
            << "bottom left (" << x << ", " << y << ")";
      }
    }
  }
}

TEST(FunctionPatterns, AlignmentPatternsStandAtTheirCentres) {
  EXPECT_TRUE(FindAlignmentPatterns(LayOutFunctionPatterns(0), 21).empty());
  for (int version = 2; version <= 6; ++version) {
    // The one centre lies seven modules short of the side, n - 7 with n = 17 + 4 × version: 18 of
    // 25 in version 2.
    const int c = 4 * version + 10;
    EXPECT_EQ(FindAlignmentPatterns(LayOutFunctionPatterns(static_cast<int16_t>(version - 1)),
                                    17 + 4 * version),
              (Centres{{c, c}}))
        << "version " << version;
  }
  // Coordinates 6, 22 and 38 pair up to nine centres, less the three that would fall on the
  // finders: (6, 6), (6, 38) and (38, 6).
  EXPECT_EQ(FindAlignmentPatterns(LayOutFunctionPatterns(6), 45),
            (Centres{{6, 22}, {22, 6}, {22, 22}, {22, 38}, {38, 22}, {38, 38}}));
  for (int16_t v = 6; v < kVersionCount; ++v) {
    // The same count for the larger versions: version 7 has 3 coordinates and 9 - 3 = 6 patterns,
    // version 14 has 4 and 13, version 40 has 7 and 46.
    const int perSide = (v + 1) / 7 + 2;
    EXPECT_EQ(FindAlignmentPatterns(LayOutFunctionPatterns(v), SymbolSizes[static_cast<size_t>(v)])
                  .size(),
              static_cast<size_t>(perSide * perSide - 3))
        << "version " << v + 1;
  }
  EXPECT_EQ(FindAlignmentPatterns(LayOutFunctionPatterns(39), 177).size(), 46U);
}

TEST(FunctionPatterns, TimingPatternsAlternateBetweenTheSeparators) {
  // In versions 7 and 40 alignment patterns also lie across row 6 and column 6. They agree with
  // the alternation: around centre 22, modules 20, 22 and 24 are dark, 21 and 23 light.
  for (const int16_t v : {int16_t{0}, int16_t{5}, int16_t{6}, int16_t{39}}) {
    const ModuleMatrix matrix = LayOutFunctionPatterns(v);
    const int n = SymbolSizes[static_cast<size_t>(v)];
    // The separators are at 7 and n - 8. Since n is odd, the run starts and ends on an even, dark
    // module.
    for (int k = 8; k < n - 8; ++k) {
      const uint8_t expected = k % 2 == 0 ? kDark : kLight;
      EXPECT_EQ(ModuleAt(matrix, k, 6), expected) << "version " << v + 1 << " row 6, column " << k;
      EXPECT_EQ(ModuleAt(matrix, 6, k), expected) << "version " << v + 1 << " column 6, row " << k;
    }
  }
}

TEST(FunctionPatterns, VersionInformationFromVersion7InBothBlocks) {
  struct Case {
    int16_t versionIndex;
    // Bit i of the 18, counted from the least significant, stands at f = i / 3 and m = i % 3. The
    // string therefore takes every third bit: its first six characters are bits 0, 3, 6, 9, 12 and
    // 15, which is 000010 for version 7.
    std::string bits;  // in the order m = 0..2, f = 0..5
  };
  for (const Case& c : {Case{6, "000010011110100110"}, Case{7, "010001011100111000"}}) {
    const ModuleMatrix matrix = LayOutFunctionPatterns(c.versionIndex);
    const int n = SymbolSizes[static_cast<size_t>(c.versionIndex)];
    std::vector<std::pair<int, int>> bottomLeft;
    std::vector<std::pair<int, int>> topRight;
    for (int m = 0; m < 3; ++m) {
      for (int f = 0; f < 6; ++f) {
        // The blocks are transposes of each other, so swapping column and row must read the same
        // string. Offsets n - 11 to n - 9 put them right against the separator at n - 8.
        bottomLeft.emplace_back(f, n - 11 + m);
        topRight.emplace_back(n - 11 + m, f);
      }
    }
    EXPECT_EQ(ReadModules(matrix, bottomLeft), c.bits) << "version " << c.versionIndex + 1;
    EXPECT_EQ(ReadModules(matrix, topRight), c.bits) << "version " << c.versionIndex + 1;
  }

  // Version 6, of side 41, carries no version information, so the same places must stay free for
  // the data.
  const ModuleMatrix version6 = LayOutFunctionPatterns(5);
  for (int m = 0; m < 3; ++m) {
    for (int f = 0; f < 6; ++f) {
      EXPECT_EQ(ModuleAt(version6, f, 41 - 11 + m), kUnset);
      EXPECT_EQ(ModuleAt(version6, 41 - 11 + m, f), kUnset);
    }
  }
}

}  // namespace
