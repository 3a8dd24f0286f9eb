/*
 * Copies bytes into a block the host allocates, and sets the caller's pointer only once the copy
 * is complete.
 */
#include "addin/HostBlocks.h"

#include <cstring>

bool CopyToHost(HostMemoryManager* memoryManager, const void* data, uint32_t size, void*& block) {
  void* granted = nullptr;
  if (memoryManager == nullptr || !memoryManager->AllocateBlock(&granted, size)) return false;
  if (size != 0) {
    if (granted == nullptr) return false;
    std::memcpy(granted, data, size);
  }
  block = granted;
  return true;
}
