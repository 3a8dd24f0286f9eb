/*
 * Replaces the program's operator new and delete so that a thread can count, fail and track its
 * own allocations. Each form of new ends in Allocate and each delete in Free, while Arm, Disarm
 * and HostScope switch the thread's state that these two consult. Arm comes before the code under
 * test, and Forget clears the tracking that Arm leaves in place.
 */
#include "robustness/ComponentHeap.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

namespace robustness {
namespace {

constexpr size_t kTracked = 2048;

// Plain data only: it is used from inside operator new, so it must never allocate itself.
struct HeapState {
  bool armed;
  int hostDepth;
  Failure failure;
  size_t failAt;
  size_t count;
  bool failed;
  size_t live;
  size_t untracked;
  std::array<void*, kTracked> blocks;
};
// Constant initialisation leaves nothing to construct on first use inside operator new. Each
// thread has its own copy, so arming one leaves the others' allocations alone.
constinit thread_local HeapState heap{};

bool Counted() { return heap.armed && heap.hostDepth == 0; }

bool ShouldFail() {
  ++heap.count;
  // With failAt 3, Once fails count 3 alone, while FromThenOn fails 3, 4 and on; failAt 0 never
  // matches Once, as the count is already 1 here.
  const bool fail = (heap.failure == Failure::Once && heap.count == heap.failAt) ||
                    (heap.failure == Failure::FromThenOn && heap.count >= heap.failAt);
  heap.failed = heap.failed || fail;
  return fail;
}

void Track(void* block) {
  if (heap.live == kTracked) {
    ++heap.untracked;
    return;
  }
  heap.blocks[heap.live++] = block;
}

// Runs for uncounted blocks too, which are simply not found. The last entry fills the gap, so
// order is lost: A, B, C without A becomes C, B.
void Untrack(void* block) {
  if (heap.live == 0) return;
  auto* end = heap.blocks.begin() + heap.live;
  auto* found = std::find(heap.blocks.begin(), end, block);
  if (found == end) return;
  *found = *(end - 1);
  --heap.live;
}

void* Allocate(size_t size, bool nothrow) {
  const bool counted = Counted();
  if (counted && ShouldFail()) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  // malloc(0) may return null, which would pass for a failure.
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) {
    if (nothrow) return nullptr;
    throw std::bad_alloc();
  }
  if (counted) Track(block);
  return block;
}

void Free(void* block) {
  if (block == nullptr) return;
  Untrack(block);
  std::free(block);
}

}  // namespace

void ComponentHeap::Arm(size_t k, Failure failure) {
  heap.armed = true;
  heap.failure = failure;
  heap.failAt = k;
  heap.count = 0;
  heap.failed = false;
}

void ComponentHeap::Disarm() { heap.armed = false; }
size_t ComponentHeap::Count() { return heap.count; }
bool ComponentHeap::Failed() { return heap.failed; }
size_t ComponentHeap::Live() { return heap.live; }
size_t ComponentHeap::Untracked() { return heap.untracked; }

// Frees no memory: a forgotten block is still released normally by a later delete.
void ComponentHeap::Forget() {
  heap.live = 0;
  heap.untracked = 0;
}

HostScope::HostScope() { ++heap.hostDepth; }
HostScope::~HostScope() { --heap.hostDepth; }

}  // namespace robustness

// The replaceable allocation functions of the whole program, the module included.
void* operator new(size_t size) { return robustness::Allocate(size, false); }
void* operator new[](size_t size) { return robustness::Allocate(size, false); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return robustness::Allocate(size, true);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return robustness::Allocate(size, true);
}
void operator delete(void* block) noexcept { robustness::Free(block); }
void operator delete[](void* block) noexcept { robustness::Free(block); }
void operator delete(void* block, size_t) noexcept { robustness::Free(block); }
void operator delete[](void* block, size_t) noexcept { robustness::Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { robustness::Free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { robustness::Free(block); }
