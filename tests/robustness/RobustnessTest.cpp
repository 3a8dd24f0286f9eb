#include "robustness/RobustnessTest.h"

#include <array>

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

}  // namespace robustness
