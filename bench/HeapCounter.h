// Counts the bytes that the process holds on the C heap, so that a benchmark can tell the peak
// heap of one call. Linking HeapCounter.cpp into a program replaces malloc and its relatives for
// the whole process, the modules it loads included (they reach the C heap through those names).
#pragma once

#include <cstddef>

namespace heap {

// Bytes held right now: every live block at its usable size.
size_t Live();

// Starts a measurement: the peak is set to what is held now.
void ResetPeak();

// The most held at any moment since ResetPeak.
size_t Peak();

// The peak heap of running `call` once, above what was held before it.
template <class Call>
size_t PeakOf(Call&& call) {
  const size_t before = Live();
  ResetPeak();
  call();
  return Peak() - before;
}

}  // namespace heap
