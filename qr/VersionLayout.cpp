#include "qr/VersionLayout.h"

#include <cstddef>
#include <memory>
#include <span>
#include <utility>

#include "base/Checks.h"
#include "qr/FunctionPatterns.h"
#include "qr/MadeOnFirstUse.h"
#include "qr/Tables.h"

namespace {

void BuildLayout(int16_t versionIndex, std::span<ModuleLine> darkColumns,
                 std::span<ModuleLine> dataColumns, std::span<ModuleLine> dataRows,
                 VersionLayout& layout) {
  ModuleMatrix matrix = LayOutFunctionPatterns(versionIndex);
  const int16_t n = SymbolSide(matrix);
  LUMVARO_CHECK(darkColumns.size() == static_cast<size_t>(n));
  // The format modules take no data: light in the layout, written by the masking stage.
  std::array<size_t, 15> copies{};
  for (const FormatModule& f : FormatModules(n)) {
    ModuleAt(matrix, f.x, f.y) = f.bit < 0 ? kDark : kLight;
    if (f.bit < 0) continue;
    const auto bit = static_cast<size_t>(f.bit);
    layout.formatModules[bit][copies[bit]++] = {static_cast<uint8_t>(f.x),
                                                static_cast<uint8_t>(f.y)};
  }
  const auto packed = std::make_unique_for_overwrite<std::array<PackedSymbol, 2>>();
  PackedSymbol& dark = (*packed)[0];
  PackedSymbol& data = (*packed)[1];
  PackFunctionAndData(matrix, dark, data);
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    darkColumns[i] = dark.columns[i];
    dataColumns[i] = data.columns[i];
    dataRows[i] = data.rows[i];
  }
  layout.data = {n, dataColumns.data(), dataRows.data()};
  layout.darkColumns = darkColumns.data();
}

// Storage sized for the version, made at the version's first use (MadeOnFirstUse).
template <size_t Version>
struct LayoutStorage {
  static constexpr size_t kSide = 21 + 4 * static_cast<size_t>(Version);
  std::array<ModuleLine, kSide> darkColumns;
  std::array<ModuleLine, kSide> dataColumns;
  std::array<ModuleLine, kSide> dataRows;
  VersionLayout layout;

  LayoutStorage() {
    BuildLayout(static_cast<int16_t>(Version), darkColumns, dataColumns, dataRows, layout);
  }
};

}  // namespace

const VersionLayout& LayoutOf(int16_t versionIndex) {
  LUMVARO_CHECK(versionIndex >= 0 && versionIndex < kVersionCount);
  return MadeOnFirstUse<kVersionCount>(static_cast<size_t>(versionIndex),
                                       []<size_t Version>() -> const VersionLayout& {
                                         static const LayoutStorage<Version> storage;
                                         return storage.layout;
                                       });
}
