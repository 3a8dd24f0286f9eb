#include "image/deflate/Huffman.h"

#include <array>
#include <utility>

namespace deflater {

LengthCounts OptimalLengthCounts(uint32_t* a, int n) {
  // Phase 1: internal node weights, leaves consumed in order, parents recorded in place.
  a[0] += a[1];
  int root = 0;
  int leaf = 2;
  for (int next = 1; next < n - 1; ++next) {
    uint32_t& slot = a[next];
    if (leaf >= n || a[root] < a[leaf]) {
      slot = a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      slot = a[leaf++];
    }
    if (leaf >= n || (root < next && a[root] < a[leaf])) {
      slot += a[root];
      a[root++] = static_cast<uint32_t>(next);
    } else {
      slot += a[leaf++];
    }
  }
  // Phase 2: internal node depths.
  a[n - 2] = 0;
  for (int next = n - 3; next >= 0; --next) a[next] = a[a[next]] + 1;
  // Phase 3: leaf depths, the deepest first.
  LengthCounts perLength{};
  int available = 1;
  int usedNodes = 0;
  uint32_t depth = 0;
  int rootAt = n - 2;
  while (available > 0) {
    while (rootAt >= 0 && a[rootAt] == depth) {
      ++usedNodes;
      --rootAt;
    }
    for (; available > usedNodes; --available) {
      ++perLength[std::min<size_t>(depth, perLength.size() - 1)];
    }
    available = 2 * usedNodes;
    ++depth;
    usedNodes = 0;
  }
  return perLength;
}

// Each level lists the leaves and the packages of pairs from the level below, by weight; the
// first 2n - 2 items of the last level make the code, a symbol's length being how often its leaf
// occurs under them.
LengthCounts LimitedLengthCounts(const uint32_t* weights, int n, int maxBits) {
  struct Item {
    uint64_t weight;
    int symbol;  // a leaf's symbol, or -1 for a package of items first and first + 1 below
    int first;
  };
  const auto count = static_cast<size_t>(n);
  std::vector<std::vector<Item>> levels(static_cast<size_t>(maxBits));
  for (size_t level = 0; level < levels.size(); ++level) {
    std::vector<Item> packages;
    if (level > 0) {
      const std::vector<Item>& below = levels[level - 1];
      for (size_t k = 0; k + 1 < below.size(); k += 2) {
        packages.push_back({below[k].weight + below[k + 1].weight, -1, static_cast<int>(k)});
      }
    }
    std::vector<Item>& items = levels[level];
    items.reserve(count + packages.size());
    size_t leaf = 0;
    size_t package = 0;
    while (leaf < count || package < packages.size()) {
      if (package == packages.size() ||
          (leaf < count && weights[leaf] <= packages[package].weight)) {
        items.push_back({weights[leaf], static_cast<int>(leaf), 0});
        ++leaf;
      } else {
        items.push_back(packages[package++]);
      }
    }
  }
  std::vector<uint8_t> lengths(count, 0);
  // Iterative walk down the packages: (level, item) pairs still to count.
  std::vector<std::pair<size_t, size_t>> pending;
  for (size_t k = 0; k < 2 * count - 2; ++k) pending.push_back({levels.size() - 1, k});
  while (!pending.empty()) {
    const auto [level, index] = pending.back();
    pending.pop_back();
    const Item& item = levels[level][index];
    if (item.symbol >= 0) {
      ++lengths[static_cast<size_t>(item.symbol)];
    } else {
      pending.push_back({level - 1, static_cast<size_t>(item.first)});
      pending.push_back({level - 1, static_cast<size_t>(item.first) + 1});
    }
  }
  LengthCounts perLength{};
  for (const uint8_t length : lengths) ++perLength[length];
  return perLength;
}

// Run-length codes the literal/length and distance code lengths (RFC 1951, 3.2.7).
std::vector<CodeLengthItem> RunLengthCoded(const std::vector<uint8_t>& lengths) {
  std::vector<CodeLengthItem> items;
  items.reserve(lengths.size());
  for (size_t i = 0; i < lengths.size();) {
    const uint8_t value = lengths[i];
    size_t run = 1;
    while (i + run < lengths.size() && lengths[i + run] == value) ++run;
    i += run;
    if (value == 0) {
      for (; run >= 11; run -= std::min<size_t>(run, 138)) {
        items.push_back({18, 7, static_cast<uint8_t>(std::min<size_t>(run, 138) - 11)});
      }
      if (run >= 3) {
        items.push_back({17, 3, static_cast<uint8_t>(run - 3)});
        run = 0;
      }
    } else {
      items.push_back({value, 0, 0});
      for (--run; run >= 3; run -= std::min<size_t>(run, 6)) {
        items.push_back({16, 2, static_cast<uint8_t>(std::min<size_t>(run, 6) - 3)});
      }
    }
    for (; run > 0; --run) items.push_back({value, 0, 0});
  }
  return items;
}

}  // namespace deflater
