#include "robustness/RobustnessTest.h"

#include <lodepng.h>

#define ZX_USE_UTF8
#include <ZXing/ReadBarcode.h>

#include <array>
#include <optional>

#include "robustness/ComponentHeap.h"

namespace robustness {
namespace {

template <class R, class... A>
R Forward(void* target, int slot, A... args) {
  const auto* raw = static_cast<const hostsim::RawHostObject*>(target);
  auto function = reinterpret_cast<R (*)(void*, A...)>(raw->table[hostsim::TableIndex(slot)]);
  return function(target, args...);
}

}  // namespace

MarkedHost::MarkedHost(hostsim::HostMemory& memory, hostsim::HostConnection& connection)
    : memoryTarget_(memory.Interface()), connectionTarget_(connection.Interface()) {
  // The destructor entries (one on Windows, two on Linux), then the operations.
  static const std::array memoryTable = {
#if !defined(_WIN32)
    hostsim::Slot(&MarkedHost::Destroyed),
#endif
    hostsim::Slot(&MarkedHost::Destroyed),
    hostsim::Slot(&MarkedHost::AllocateBlock),
    hostsim::Slot(&MarkedHost::ReleaseBlock),
  };
  static const std::array connectionTable = {
#if !defined(_WIN32)
    hostsim::Slot(&MarkedHost::Destroyed),
#endif
    hostsim::Slot(&MarkedHost::Destroyed),
    hostsim::Slot(&MarkedHost::ReportError),
  };
  memory_ = {memoryTable.data(), this};
  connection_ = {connectionTable.data(), this};
}

void MarkedHost::Destroyed(void*) { ADD_FAILURE() << "the component called a host destructor"; }

bool MarkedHost::AllocateBlock(void* self, void** block, uint32_t size) {
  HostScope host;
  return Forward<bool>(hostsim::Owner<MarkedHost>(self).memoryTarget_, 1, block, size);
}

void MarkedHost::ReleaseBlock(void* self, void** block) {
  HostScope host;
  Forward<void>(hostsim::Owner<MarkedHost>(self).memoryTarget_, 2, block);
}

bool MarkedHost::ReportError(void* self, uint16_t code, const char16_t* source,
                             const char16_t* description, int32_t status) {
  HostScope host;
  return Forward<bool>(hostsim::Owner<MarkedHost>(self).connectionTarget_, 1, code, source,
                       description, status);
}

std::filesystem::path ScratchFolder(std::string_view suffix) {
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  if (!suffix.empty()) name += "." + std::string(suffix);
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  const auto folder = std::filesystem::temp_directory_path() / "lumvaro-robustness" / name;
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  return folder;
}

std::u16string HostPath(const std::filesystem::path& path) {
  return hostsim::FromUtf8(path.string());
}

std::optional<std::string> DecodeSymbol(std::span<const uint8_t> png) {
  std::vector<unsigned char> grey;
  unsigned width = 0;
  unsigned height = 0;
  if (lodepng::decode(grey, width, height, png.data(), png.size(), LCT_GREY, 8) != 0 ||
      width != height) {
    return std::nullopt;
  }
  ZXing::DecodeHints hints;
  hints.setFormats(ZXing::BarcodeFormat::QRCode);
  const ZXing::Result result =
      ZXing::ReadBarcode(ZXing::ImageView(grey.data(), static_cast<int>(width),
                                          static_cast<int>(height), ZXing::ImageFormat::Lum),
                         hints);
  if (!result.isValid()) return std::nullopt;
  return std::string(result.bytes().begin(), result.bytes().end());
}

std::vector<std::string> Descriptions(const hostsim::HostConnection& connection) {
  std::vector<std::string> texts;
  for (const auto& report : connection.Reports()) {
    texts.push_back(hostsim::ToUtf8(report.description));
  }
  return texts;
}

}  // namespace robustness
