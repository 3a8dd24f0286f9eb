// The i386 Windows stack check: every call into the component goes through a thunk that sees how
// many argument bytes the callee took off the stack, so a slot compiled with the wrong calling
// convention fails its test instead of corrupting the caller.
#pragma once

#include "Convention.h"

#if HOSTSIM_STACK_CHECK
#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace hostsim {

// A callee that took a different number of argument bytes off the stack than its convention
// says. The thunk restores the stack pointer, so the caller can go on and report it.
class StackImbalance : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

namespace stack_check {

// Pushes `count` 32-bit words (the last first), puts `self` in ECX, calls `function`, stores in
// `removed` the bytes the callee took off the stack and returns EAX.
extern "C" uint32_t hostsim_checked_call(SlotFunction function, void* self, const uint32_t* words,
                                         uint32_t count, uint32_t* removed);

// Throws StackImbalance naming the call unless the callee removed `expected` bytes.
void Check(const std::string& call, uint32_t removed, uint32_t expected);

template <class T>
uint32_t Word(T value) {
  static_assert(sizeof(T) <= sizeof(uint32_t), "every argument is one stack word");
  if constexpr (std::is_null_pointer_v<T>) {
    return 0;
  } else if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<uint32_t>(value);
  } else {
    return static_cast<uint32_t>(value);
  }
}

// MSVC's i386 conventions return bool in AL, the rest (32 bits at most here) in EAX.
template <class R>
R Result(uint32_t eax) {
  if constexpr (std::is_void_v<R>) {
    return;
  } else if constexpr (std::is_same_v<R, bool>) {
    return (eax & 0xFF) != 0;
  } else if constexpr (std::is_pointer_v<R>) {
    return reinterpret_cast<R>(eax);
  } else {
    static_assert(sizeof(R) <= sizeof(uint32_t));
    return static_cast<R>(eax);
  }
}

// A thiscall slot removes its stack arguments; a C export leaves them to the caller.
template <class R, class... A>
R Call(const char* what, int slot, SlotFunction function, void* self, bool calleeRemoves,
       A... args) {
  const uint32_t words[] = {Word(args)..., 0};
  uint32_t removed = 0;
  const uint32_t eax = hostsim_checked_call(function, self, words, sizeof...(A), &removed);
  const uint32_t expected = calleeRemoves ? sizeof...(A) * sizeof(uint32_t) : 0;
  if (removed != expected) {
    Check(std::string(what) + (slot >= 0 ? " slot " + std::to_string(slot) : std::string()),
          removed, expected);
  }
  return Result<R>(eax);
}

}  // namespace stack_check
}  // namespace hostsim
#endif
