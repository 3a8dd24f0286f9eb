// What the robustness tests share: the module, loaded once; a host whose callbacks are marked as
// the host's own time; scratch folders; and reading a returned PNG back as text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "HostSimulator.h"
#include "addin/AddinTest.h"

namespace robustness {

// The module, loaded once for the whole run as the add-in tests load it.
using addin_test::TheModule;

// The simulator's memory manager and connection behind tables of the same layout whose entries
// run inside a HostScope: what the simulator allocates for its records is not the component's.
class MarkedHost {
 public:
  MarkedHost(hostsim::HostMemory& memory, hostsim::HostConnection& connection);
  MarkedHost(const MarkedHost&) = delete;
  MarkedHost& operator=(const MarkedHost&) = delete;

  void* Memory() { return &memory_; }
  void* Connection() { return &connection_; }

 private:
  static void Destroyed(void* self);
  static bool AllocateBlock(void* self, void** block, uint32_t size);
  static void ReleaseBlock(void* self, void** block);
  static bool ReportError(void* self, uint16_t code, const char16_t* source,
                          const char16_t* description, int32_t status);

  hostsim::RawHostObject memory_;
  hostsim::RawHostObject connection_;
  void* memoryTarget_;
  void* connectionTarget_;
};

// A fresh, empty folder for the running test (and the calling thread's name, if given).
std::filesystem::path ScratchFolder(std::string_view suffix = {});

// The host's path text for a file.
std::u16string HostPath(const std::filesystem::path& path);

// The PNG read back by zxing-cpp: the bytes of the symbol's text, or nothing.
std::optional<std::string> DecodeSymbol(std::span<const uint8_t> png);

// Every error report of the connection, UTF-8.
std::vector<std::string> Descriptions(const hostsim::HostConnection& connection);

}  // namespace robustness
