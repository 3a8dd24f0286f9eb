// Values made per index (a layout per version, an encoder per degree) at their first use: each
// index has a function of its own, whose function-local static is made under the static's guard
// when the index is first asked for; every later call, from any thread, only reads it. Static
// storage rather than the heap, so that nothing the component allocated outlives an unloaded
// module, and an index never asked for costs no memory that is touched.
#pragma once

#include <array>
#include <cstddef>
#include <utility>

// Returns perIndex.operator()<I>() for I = index (below Count), a reference to the function-local
// static that the call makes at its first use, through a table of one function per index made at
// compile time.
template <size_t Count, class PerIndex>
decltype(auto) MadeOnFirstUse(size_t index, PerIndex /*perIndex*/) {
  using Result = decltype(PerIndex{}.template operator()<0>());
  static constexpr auto kFunctions = []<size_t... I>(std::index_sequence<I...>) {
    return std::array<Result (*)(), Count>{
        +[]() -> Result { return PerIndex{}.template operator()<I>(); }...};
  }
  (std::make_index_sequence<Count>());
  return kFunctions[index]();
}
