// The operating-system layer: everything that differs between Windows and Linux. Nothing else in
// the project includes a system header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace os {

// One block of the module's string table, in the Windows string-table resource format: 16
// entries, each a count of UTF-16 units followed by that many units. Null when absent.
struct StringBlock {
  const char16_t* data = nullptr;
  size_t sizeBytes = 0;
};
StringBlock LoadStringBlock(uint16_t blockNumber);

// Whether the calling thread's language is Russian.
bool ThreadLanguageIsRussian();

// UTF-16 to UTF-8, unpaired surrogates becoming U+FFFD. False when the conversion fails.
bool Utf16ToUtf8(std::u16string_view text, std::string& utf8);

// Creates or replaces the file at path with data. A file is replaced only once the new one is
// complete, so a failed write leaves the old one whole and a reader never sees half a file; a
// symbolic link is followed and stays. A device or pipe is written directly and never removed;
// a file that cannot be opened for writing is left alone. False when the data did not arrive.
bool WriteWholeFile(std::u16string_view path, const uint8_t* data, size_t size);

}  // namespace os
