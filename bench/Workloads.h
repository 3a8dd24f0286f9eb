// The four workloads that the component is measured on, side by side with its peer.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

namespace workloads {

struct Workload {
  std::string_view name;
  std::string_view file;  // in the benchmark texts' folder
  int32_t level;          // 0 = L, 1 = M, 2 = Q, 3 = H
  int32_t pixelsPerModule;
};

inline constexpr std::array<Workload, 4> kWorkloads = {{
    {"W1", "w1.txt", 1, 10},
    {"W2", "w2.txt", 1, 8},
    {"W3", "w3.txt", 0, 4},
    {"W4", "w3.txt", 0, 20},
}};

inline const Workload* Find(std::string_view name) {
  for (const auto& workload : kWorkloads) {
    if (workload.name == name) return &workload;
  }
  return nullptr;
}

// The folder of the benchmark texts: LUMVARO_BENCH_TEXTS in the environment, else the one the
// build was configured with.
inline std::filesystem::path TextFolder() {
  if (const char* folder = std::getenv("LUMVARO_BENCH_TEXTS"); folder != nullptr && *folder) {
    return folder;
  }
  return LUMVARO_BENCH_TEXTS;
}

// The file's bytes (UTF-8), or nothing when it cannot be read.
inline std::optional<std::string> ReadText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(file), {});
}

inline std::optional<std::string> ReadText(const Workload& workload) {
  return ReadText(TextFolder() / workload.file);
}

}  // namespace workloads
