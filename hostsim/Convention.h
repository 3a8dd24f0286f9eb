// How the platform lays out and calls an interface: the destructor entries at the head of every
// table, the calling convention of its slots, and the tables of the host's own objects.
#pragma once

#include <array>
#include <cstddef>

namespace hostsim {

// Entries that a virtual destructor takes at the head of every interface table: MSVC's single
// deleting destructor on Windows, the Itanium pair (complete, deleting) on Linux.
#if defined(_WIN32)
inline constexpr int kDestructorEntries = 1;
#else
inline constexpr int kDestructorEntries = 2;
#endif

// The platform's calling convention for interface slots: thiscall on i386 Windows (the object in
// ECX, the callee removes its stack arguments), the C one elsewhere. On i386 Windows every call
// into the component goes through a thunk that checks the callee left the stack pointer where that
// convention says.
#if defined(_WIN32) && defined(__i386__)
#define HOSTSIM_SLOT_CALL __attribute__((thiscall))
#define HOSTSIM_STACK_CHECK 1
#else
#define HOSTSIM_SLOT_CALL
#define HOSTSIM_STACK_CHECK 0
#endif

// Index in the function-pointer table of operation `slot` (slot 0 being the destructor).
constexpr int TableIndex(int slot) { return slot == 0 ? 0 : slot + kDestructorEntries - 1; }

using SlotFunction = void (*)();

// The platform's objects: the first word points at the function table; the rest is ours.
struct RawHostObject {
  const SlotFunction* table;
  void* owner;
};

// For writing such objects: a table entry from a function taking the object first, and the C++
// object behind the `self` pointer that the component passes back.
template <class F>
SlotFunction Slot(F function) {
  return reinterpret_cast<SlotFunction>(function);
}

// A host object's function table: the destructor entries (one or two, see kDestructorEntries),
// then the operations from slot 1 on.
template <class... Operations>
std::array<SlotFunction, kDestructorEntries + sizeof...(Operations)> HostTable(
    SlotFunction destructor, Operations... operations) {
  std::array<SlotFunction, kDestructorEntries + sizeof...(Operations)> table{};
  size_t at = 0;
  while (at < static_cast<size_t>(kDestructorEntries)) table[at++] = destructor;
  ((table[at++] = operations), ...);
  return table;
}

template <class Self>
Self& Owner(void* self) {
  return *static_cast<Self*>(static_cast<RawHostObject*>(self)->owner);
}

}  // namespace hostsim
