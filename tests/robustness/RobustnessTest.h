// What the robustness tests share: the module, loaded once, and the add-in tests' helpers; and a
// host whose callbacks are marked as the host's own time.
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

// The module, loaded once for the whole run as the add-in tests load it; the reports as text and
// the host's form of a path, as the add-in tests have them.
using addin_test::Descriptions;
using addin_test::HostPath;
using addin_test::TheModule;

// The simulator's memory manager and connection behind tables of the same layout whose entries
// run inside a HostScope: what the simulator allocates for its records is not the component's.
class MarkedHost {
 public:
  MarkedHost(hostsim::RecordingMemory& memory, hostsim::RecordingConnection& connection);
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

}  // namespace robustness
