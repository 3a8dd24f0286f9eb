// Blocks of host memory: what the component hands to the host is copied into them.
#pragma once

#include <cstdint>

#include "addin/HostInterfaces.h"

// Copies size bytes into a new block from the host, which owns it from then on. False without a
// memory manager or when the host refuses; a block of 0 bytes may be null.
bool CopyToHost(HostMemoryManager* memoryManager, const void* data, uint32_t size, void*& block);
