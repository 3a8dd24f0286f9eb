// malloc and its relatives, forwarded to glibc's own entry points, with every block counted at
// its usable size. Frees of blocks made before the counting began are counted too, so the
// figures are exact only as differences: a peak above the level at the start of a call.
#include "HeapCounter.h"

#include <malloc.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

extern "C" {
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* block, size_t size);
void __libc_free(void* block);
void* __libc_memalign(size_t alignment, size_t size);
}

namespace {

std::atomic<size_t> live{0};
std::atomic<size_t> peak{0};

void* Counted(void* block) {
  if (block != nullptr) {
    const size_t now = live.fetch_add(malloc_usable_size(block), std::memory_order_relaxed) +
                       malloc_usable_size(block);
    size_t high = peak.load(std::memory_order_relaxed);
    while (now > high && !peak.compare_exchange_weak(high, now, std::memory_order_relaxed)) {
    }
  }
  return block;
}

void Uncount(void* block) {
  if (block != nullptr) live.fetch_sub(malloc_usable_size(block), std::memory_order_relaxed);
}

}  // namespace

namespace heap {

size_t Live() { return live.load(std::memory_order_relaxed); }

void ResetPeak() { peak.store(live.load(std::memory_order_relaxed), std::memory_order_relaxed); }

size_t Peak() { return peak.load(std::memory_order_relaxed); }

}  // namespace heap

extern "C" {

void* malloc(size_t size) { return Counted(__libc_malloc(size)); }

void* calloc(size_t count, size_t size) { return Counted(__libc_calloc(count, size)); }

void* realloc(void* block, size_t size) {
  Uncount(block);
  void* moved = __libc_realloc(block, size);
  // A failed realloc keeps the old block; a realloc to size 0 frees it.
  if (moved == nullptr && block != nullptr && size != 0) return Counted(block);
  return Counted(moved);
}

void free(void* block) {
  Uncount(block);
  __libc_free(block);
}

void* memalign(size_t alignment, size_t size) { return Counted(__libc_memalign(alignment, size)); }

void* aligned_alloc(size_t alignment, size_t size) {
  return Counted(__libc_memalign(alignment, size));
}

int posix_memalign(void** block, size_t alignment, size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* granted = Counted(__libc_memalign(alignment, size));
  if (granted == nullptr) return ENOMEM;
  *block = granted;
  return 0;
}

void* valloc(size_t size) { return Counted(__libc_memalign(4096, size)); }

void* pvalloc(size_t size) { return Counted(__libc_memalign(4096, (size + 4095) & ~size_t{4095})); }

}  // extern "C"
