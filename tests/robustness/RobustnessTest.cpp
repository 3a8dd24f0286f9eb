/*
 * Puts a forwarding layer between the component and the simulated host. Calls arrive through the
 * tables built here, and each forwarded callback opens a HostScope before passing its arguments to
 * the simulator's own object. Allocations made meanwhile on that thread therefore neither advance
 * the armed count nor get tracked.
 */
#include "robustness/RobustnessTest.h"

#include <array>

#include "robustness/ComponentHeap.h"

namespace robustness {
// Only the interface pointers are kept, so the simulator's memory and connection must outlive this
// host's use.
MarkedHost::MarkedHost(hostsim::RecordingMemory& memory, hostsim::RecordingConnection& connection)
    : memoryTarget_(memory.Interface()), connectionTarget_(connection.Interface()) {
  // One table serves every instance, because the callbacks find theirs through self.
  static const auto memoryTable = hostsim::HostTable(hostsim::Slot(&MarkedHost::Destroyed),
                                                     hostsim::Slot(&MarkedHost::AllocateBlock),
                                                     hostsim::Slot(&MarkedHost::ReleaseBlock));
  static const auto connectionTable = hostsim::HostTable(hostsim::Slot(&MarkedHost::Destroyed),
                                                         hostsim::Slot(&MarkedHost::ReportError));
  memory_ = {memoryTable.data(), this};
  connection_ = {connectionTable.data(), this};
}

void MarkedHost::Destroyed(void*) { ADD_FAILURE() << "the component called a host destructor"; }

bool MarkedHost::AllocateBlock(void* self, void** block, uint32_t size) {
  // Lives until the return expression has been evaluated, so it covers the whole forwarded call.
  HostScope host;
  return hostsim::CallSlot<bool>(hostsim::Owner<MarkedHost>(self).memoryTarget_,
                                 hostsim::MemorySlot::AllocateBlock, block, size);
}

void MarkedHost::ReleaseBlock(void* self, void** block) {
  HostScope host;
  hostsim::CallSlot<void>(hostsim::Owner<MarkedHost>(self).memoryTarget_,
                          hostsim::MemorySlot::ReleaseBlock, block);
}

bool MarkedHost::ReportError(void* self, uint16_t code, const char16_t* source,
                             const char16_t* description, int32_t status) {
  HostScope host;
  return hostsim::CallSlot<bool>(hostsim::Owner<MarkedHost>(self).connectionTarget_,
                                 hostsim::ConnectionSlot::ReportError, code, source, description,
                                 status);
}

}  // namespace robustness
