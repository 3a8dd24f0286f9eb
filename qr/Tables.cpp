#include "qr/Tables.h"

namespace {

// The standard's table of error-correction characteristics (ISO/IEC 18004, table 9): blocks and
// error-correction codewords per block, rows L, M, Q, H, versions 1 to 40. The data codewords
// follow from the symbol's total, so they are not written out.
constexpr Table<int16_t, kLevelCount, kVersionCount> kBlockCounts = {{
    {1, 1, 1, 1,  1,  2,  2,  2,  2,  4,  4,  4,  4,  4,  6,  6,  6,  6,  7,  8,
     8, 9, 9, 10, 12, 12, 12, 13, 14, 15, 16, 17, 18, 19, 19, 20, 21, 22, 24, 25},
    {1,  1,  1,  2,  2,  4,  4,  4,  5,  5,  5,  8,  9,  9,  10, 10, 11, 13, 14, 16,
     17, 17, 18, 20, 21, 23, 25, 26, 28, 29, 31, 33, 35, 37, 38, 40, 43, 45, 47, 49},
    {1,  1,  2,  2,  4,  4,  6,  6,  8,  8,  8,  10, 12, 16, 12, 17, 16, 18, 21, 20,
     23, 23, 25, 27, 29, 34, 34, 35, 38, 40, 43, 45, 48, 51, 53, 56, 59, 62, 65, 68},
    {1,  1,  2,  4,  4,  4,  5,  6,  8,  8,  11, 11, 16, 16, 18, 16, 19, 21, 25, 25,
     25, 34, 30, 32, 35, 37, 40, 42, 45, 48, 51, 54, 57, 60, 63, 66, 70, 74, 77, 81},
}};

constexpr Table<int16_t, kLevelCount, kVersionCount> kEcCodewordsPerBlock = {{
    {7,  10, 15, 20, 26, 18, 20, 24, 30, 18, 20, 24, 26, 30, 22, 24, 28, 30, 28, 28,
     28, 28, 30, 30, 26, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {10, 16, 26, 18, 24, 16, 18, 22, 22, 26, 30, 22, 22, 24, 24, 28, 28, 26, 26, 26,
     26, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28, 28},
    {13, 22, 18, 26, 18, 24, 18, 22, 20, 24, 28, 26, 24, 20, 30, 24, 28, 28, 26, 30,
     28, 30, 30, 30, 30, 28, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
    {17, 28, 22, 16, 22, 28, 26, 26, 24, 28, 24, 28, 22, 24, 24, 30, 28, 28, 26, 28,
     30, 24, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30, 30},
}};

constexpr std::array<int16_t, 13> kGeneratorDegrees = {7,  10, 13, 15, 16, 17, 18,
                                                       20, 22, 24, 26, 28, 30};

constexpr int16_t SymbolSize(int versionIndex) {
  return static_cast<int16_t>(21 + 4 * versionIndex);
}

// Modules left for data and remainder once the function patterns, format and version information
// are in place (ISO/IEC 18004, table 1).
constexpr int DataModules(int versionIndex) {
  const int version = versionIndex + 1;
  const int side = SymbolSize(versionIndex);
  int modules = side * side;
  modules -= 3 * 64 + 2 * 15 + 1;  // finders with separators, both format copies, dark module
  modules -= 2 * (side - 16);      // timing patterns between the separators
  if (version >= 2) {
    const int perSide = version / 7 + 2;
    const int alignments = perSide * perSide - 3;
    // Patterns on the timing lines share 5 modules each with them: perSide - 2 on each line.
    modules -= 25 * alignments - 2 * 5 * (perSide - 2);
  }
  if (version >= 7) modules -= 2 * 18;
  return modules;
}

constexpr int16_t TotalCodewordsOf(int versionIndex) {
  return static_cast<int16_t>(DataModules(versionIndex) / 8);
}

constexpr std::array<int16_t, 256> MakeGfExp() {
  std::array<int16_t, 256> exp{};
  int value = 1;
  for (int i = 0; i < 256; ++i) {
    exp[i] = static_cast<int16_t>(value);
    value <<= 1;
    if (value & 0x100) value ^= 0x11D;
  }
  return exp;
}

constexpr std::array<int16_t, 256> MakeGfLog() {
  const std::array<int16_t, 256> exp = MakeGfExp();
  std::array<int16_t, 256> log{};
  log[0] = -1;
  for (int i = 0; i < 255; ++i) log[exp[i]] = static_cast<int16_t>(i);
  return log;
}

constexpr int GfMultiply(int a, int b, const std::array<int16_t, 256>& exp,
                         const std::array<int16_t, 256>& log) {
  if (a == 0 || b == 0) return 0;
  return exp[(log[a] + log[b]) % 255];
}

constexpr Table<int16_t, 13, 31> MakeGeneratorPolynomials() {
  const std::array<int16_t, 256> exp = MakeGfExp();
  const std::array<int16_t, 256> log = MakeGfLog();
  Table<int16_t, 13, 31> rows{};
  for (size_t r = 0; r < kGeneratorDegrees.size(); ++r) {
    const int degree = kGeneratorDegrees[r];
    // coefficients[0] is the leading 1; multiply in (x - α^i), and - is + in GF(2^8).
    std::array<int, 31> coefficients{};
    coefficients[0] = 1;
    for (int i = 0; i < degree; ++i) {
      for (int j = i + 1; j > 0; --j) {
        coefficients[j] ^= GfMultiply(coefficients[j - 1], exp[i], exp, log);
      }
    }
    rows[r][0] = static_cast<int16_t>(degree);
    for (int j = 1; j <= degree; ++j) rows[r][j] = log[coefficients[j]];
  }
  return rows;
}

constexpr Table<uint16_t, kLevelCount, kVersionCount> MakeDataCapacityBits() {
  Table<uint16_t, kLevelCount, kVersionCount> capacity{};
  for (int level = 0; level < kLevelCount; ++level) {
    for (int v = 0; v < kVersionCount; ++v) {
      const int ecTotal = kBlockCounts[level][v] * kEcCodewordsPerBlock[level][v];
      capacity[level][v] = static_cast<uint16_t>(8 * (TotalCodewordsOf(v) - ecTotal));
    }
  }
  return capacity;
}

constexpr std::array<int16_t, kVersionCount> MakeSymbolSizes() {
  std::array<int16_t, kVersionCount> sizes{};
  for (int v = 0; v < kVersionCount; ++v) sizes[v] = SymbolSize(v);
  return sizes;
}

// Annex E: the first centre is 6, the last N - 7, and those between are evenly spaced by an even
// step counted back from the last; only the gap after 6 may be shorter.
constexpr Table<int16_t, kVersionCount, 8> MakeAlignmentCentres() {
  Table<int16_t, kVersionCount, 8> rows{};
  rows[0][0] = -1;
  for (int v = 1; v < kVersionCount; ++v) {
    const int version = v + 1;
    const int last = SymbolSize(v) - 7;
    if (version < 7) {
      rows[v][0] = static_cast<int16_t>(last);
      continue;
    }
    const int count = version / 7 + 2;
    const int step = (version * 8 + count * 3 + 5) / (count * 4 - 4) * 2;
    rows[v][0] = 6;
    for (int i = count - 1, centre = last; i >= 1; --i, centre -= step) {
      rows[v][i] = static_cast<int16_t>(centre);
    }
  }
  return rows;
}

// Remainder of value × x^checkBits divided by the generator, for the BCH codes of the format and
// version information.
constexpr int BchCheckBits(int value, int generator, int checkBits) {
  int remainder = value << checkBits;
  for (int bit = 30; bit >= checkBits; --bit) {
    if (remainder & (1 << bit)) remainder ^= generator << (bit - checkBits);
  }
  return remainder;
}

constexpr Table<uint8_t, 34, 18> MakeVersionInfoBits() {
  Table<uint8_t, 34, 18> rows{};
  for (int version = 7; version <= 40; ++version) {
    const int word = version << 12 | BchCheckBits(version, 0x1F25, 12);
    for (int m = 0; m < 3; ++m) {
      for (int f = 0; f < 6; ++f) {
        rows[version - 7][6 * m + f] = static_cast<uint8_t>(word >> (3 * f + m) & 1);
      }
    }
  }
  return rows;
}

constexpr Table<uint8_t, 32, 15> MakeFormatInfoBits() {
  Table<uint8_t, 32, 15> rows{};
  for (int level = 0; level < kLevelCount; ++level) {
    // The level indicator is 01 for L, 00 for M, 11 for Q and 10 for H.
    const int indicator = level ^ 1;
    for (int mask = 0; mask < 8; ++mask) {
      const int data = indicator << 3 | mask;
      const int word = (data << 10 | BchCheckBits(data, 0x537, 10)) ^ 0x5412;
      for (int i = 0; i < 15; ++i) {
        rows[level * 8 + mask][i] = static_cast<uint8_t>(word >> (14 - i) & 1);
      }
    }
  }
  return rows;
}

}  // namespace

constinit const Table<uint16_t, kLevelCount, kVersionCount> DataCapacityBits =
    MakeDataCapacityBits();
constinit const Table<int16_t, kLevelCount, kVersionCount> BlockCounts = kBlockCounts;
constinit const Table<int16_t, kLevelCount, kVersionCount> EcCodewordsPerBlock =
    kEcCodewordsPerBlock;
constinit const std::array<int16_t, 256> GfExp = MakeGfExp();
constinit const std::array<int16_t, 256> GfLog = MakeGfLog();
constinit const Table<int16_t, 13, 31> GeneratorPolynomials = MakeGeneratorPolynomials();
constinit const std::array<int16_t, kVersionCount> SymbolSizes = MakeSymbolSizes();
constinit const Table<int16_t, kVersionCount, 8> AlignmentCentres = MakeAlignmentCentres();
constinit const Table<uint8_t, 34, 18> VersionInfoBits = MakeVersionInfoBits();
constinit const Table<uint8_t, 32, 15> FormatInfoBits = MakeFormatInfoBits();

int CountIndicatorBits(int16_t versionIndex) {
  // Versions 1 to 9 (index 0 to 8) carry an 8-bit byte count, the larger ones a 16-bit count.
  constexpr int16_t kFirstWideCountVersion = 9;
  return versionIndex < kFirstWideCountVersion ? 8 : 16;
}

int16_t ChooseVersion(CorrectionLevel level, size_t byteCount) {
  // Compared in bytes: a host's text may hold more bytes than a size_t can count in bits on a
  // 32-bit target.
  const auto& capacity = DataCapacityBits[LevelRow(level)];
  int16_t v = 0;
  while (v < kVersionCount && capacity[v] / 8U < byteCount) ++v;
  if (v == kVersionCount) return kNoVersion;

  // Neighbouring capacities differ by at least 48 bits, so one step up always makes room for the
  // header (20 bits at most). The capacity holds the bytes and the header when the bits left
  // after the header hold the bytes.
  const unsigned header = 4 + static_cast<unsigned>(CountIndicatorBits(v));
  if ((capacity[v] - header) / 8U < byteCount) ++v;
  return v == kVersionCount ? kNoVersion : v;
}

int16_t TotalCodewords(int16_t versionIndex) { return TotalCodewordsOf(versionIndex); }

const std::array<int16_t, 31>* FindGeneratorPolynomial(int16_t ecCount) {
  for (const auto& row : GeneratorPolynomials) {
    if (row[0] == ecCount) return &row;
  }
  return nullptr;
}
