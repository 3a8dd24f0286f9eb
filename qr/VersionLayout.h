// What every symbol of a version shares, packed once per version and kept for the life of the
// module: its function patterns, which modules take data, and where each format bit goes. A
// symbol then costs only its own data, format information and mask.
#pragma once

#include <array>
#include <cstdint>

#include "qr/ModuleLines.h"
#include "qr/PackedSymbol.h"

struct VersionLayout {
  // The data (and remainder) modules: every module that is neither a function module nor a
  // format module nor the dark module.
  PackedLines data;
  // The N columns of the dark modules that do not depend on the data: the function patterns and
  // the dark module. The format modules are light here.
  const ModuleLine* darkColumns = nullptr;
  // The two modules, (x, y), of each bit of the format word (bit i as FormatInfoBits[·][i]).
  std::array<std::array<std::array<uint8_t, 2>, 2>, 15> formatModules{};
};

// The layout of the version, made at its first use (from any thread), read-only after that.
const VersionLayout& LayoutOf(int16_t versionIndex);
