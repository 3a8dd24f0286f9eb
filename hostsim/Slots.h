// Every operation of the binary interface, named, with its slot number in its interface's table
// (slot 0 being the destructor). These enumerations are the one place where slot numbers are
// written; everything else calls slots by these names.
#pragma once

#include <cstddef>
#include <cstring>

#include "Convention.h"
#include "StackCheck.h"

namespace hostsim {

// A component object's three interfaces, each behind its own table pointer (see PlaceOf).
enum class InitDoneSlot {
  AcceptConnection = 1,
  AcceptMemoryManager = 2,
  InterfaceVersion = 3,
  Finish = 4,
  MakePropertyName = 5,
};

enum class ExtenderSlot {
  ExtensionName = 1,
  PropertyCount = 2,
  LookupProperty = 3,
  PropertyName = 4,
  ReadProperty = 5,
  WriteProperty = 6,
  CanReadProperty = 7,
  CanWriteProperty = 8,
  MethodCount = 9,
  LookupMethod = 10,
  MethodName = 11,
  ParameterCount = 12,
  ParameterDefault = 13,
  MethodHasResult = 14,
  InvokeProcedure = 15,
  InvokeFunction = 16,
};

enum class LocaleSlot {
  ApplyLocale = 1,
};

// The host's own objects, which the component calls: one table each.
enum class MemorySlot {
  AllocateBlock = 1,
  ReleaseBlock = 2,
};

enum class ConnectionSlot {
  ReportError = 1,
};

// Which table pointer of the object a slot's interface is behind (a component object holds
// three, in the order below), and the interface's name in messages.
struct InterfacePlace {
  size_t table;
  const char* name;
};
constexpr InterfacePlace PlaceOf(InitDoneSlot) { return {0, "IInitDoneBase"}; }
constexpr InterfacePlace PlaceOf(ExtenderSlot) { return {1, "ILanguageExtenderBase"}; }
constexpr InterfacePlace PlaceOf(LocaleSlot) { return {2, "LocaleBase"}; }
constexpr InterfacePlace PlaceOf(MemorySlot) { return {0, "HostMemoryManager"}; }
constexpr InterfacePlace PlaceOf(ConnectionSlot) { return {0, "HostConnection"}; }

// Calls `slot` of `object` the way the platform does: through the function table, the object's
// interface pointer first.
template <class R, class S, class... A>
R CallSlot(void* object, S slot, A... args) {
  constexpr InterfacePlace place = PlaceOf(S{});
  auto* self = static_cast<unsigned char*>(object) + place.table * sizeof(void*);
  const SlotFunction* table;
  std::memcpy(&table, self, sizeof table);
  const int number = static_cast<int>(slot);
#if HOSTSIM_STACK_CHECK
  return stack_check::Call<R>(place.name, number, table[TableIndex(number)], self, true, args...);
#else
  auto function = reinterpret_cast<R (*)(void*, A...)>(table[TableIndex(number)]);
  return function(self, args...);
#endif
}

}  // namespace hostsim
