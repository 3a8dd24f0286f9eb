// The component's own heap, seen from the test program. The program replaces operator new and
// delete; the module shares the process's C++ runtime, so its allocations come here too. While a
// thread has the heap armed, every allocation it makes outside the host's callbacks counts as the
// component's: it can be failed on request, and it is tracked until it is freed.
#pragma once

#include <cstddef>

namespace robustness {

enum class Failure {
  None,        // count only
  Once,        // the k-th allocation fails, the later ones succeed
  FromThenOn,  // the k-th allocation and every later one fail
};

class ComponentHeap {
 public:
  // Counting starts again; with a failure, allocation k (1 = the next one) fails as given.
  static void Arm(size_t k, Failure failure);
  static void Disarm();

  // Allocations counted since Arm, and whether one of them was failed.
  static size_t Count();
  static bool Failed();

  // Counted allocations not yet freed, and allocations that could not be tracked (too many alive
  // at once); both start again at Forget.
  static size_t Live();
  static size_t Untracked();
  static void Forget();
};

// The thread is running the host's code (a memory manager or connection callback): its
// allocations are the host's, not the component's.
class HostScope {
 public:
  HostScope();
  ~HostScope();
  HostScope(const HostScope&) = delete;
  HostScope& operator=(const HostScope&) = delete;
};

}  // namespace robustness
