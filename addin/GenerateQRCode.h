// GenerateQRCode(text, level, size): the component's one method.
#pragma once

#include <cstdint>
#include <string>

#include "addin/HostInterfaces.h"

// Method 0: checks the arguments, builds the symbol, writes the PNG to fileName when it can and
// hands the PNG to the host.
bool GenerateQRCode(HostConnection* connection, HostMemoryManager* memoryManager,
                    const std::u16string& fileName, HostVariant* result, HostVariant* arguments,
                    int32_t count);
