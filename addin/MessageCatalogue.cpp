/*
 * Finds numbered texts in the module's string table and sends them to the host as errors.
 * ReportMessage picks the id by thread language, LoadMessageText copies the entry into a string,
 * and PassErrorToHost sends it. An absent entry gives an empty description, but the error still
 * goes out.
 */
#include "addin/MessageCatalogue.h"

#include "addin/HostInterfaces.h"
#include "os/Platform.h"

namespace {
constexpr uint16_t kErrorCode = 1005;
constexpr int32_t kErrorStatus = 1005;
}  // namespace

const char16_t* FindStringResource(uint16_t id) {
  // Blocks are numbered from 1 and hold 16 entries: id 101 is in block 7, after five skipped
  // entries.
  const os::StringBlock block = os::LoadStringBlock(static_cast<uint16_t>(id / 16 + 1));
  if (block.data == nullptr) return nullptr;
  const size_t units = block.sizeBytes / sizeof(char16_t);
  size_t position = 0;
  for (int skipped = 0; skipped < id % 16; ++skipped) {
    if (position >= units) return nullptr;
    // An empty entry still takes up its count unit.
    position += 1 + block.data[position];
  }
  if (position >= units || block.data[position] == 0) return nullptr;
  // An entry whose count runs past the block's end is not a text.
  if (position + 1 + block.data[position] > units) return nullptr;
  return block.data + position;
}

std::u16string LoadMessageText(uint16_t id) {
  const char16_t* entry = FindStringResource(id);
  if (entry == nullptr) return {};
  return std::u16string(entry + 1, entry[0]);
}

void ReportMessage(HostConnection* connection, uint16_t englishId, uint16_t russianId) {
  if (connection == nullptr) return;
  const uint16_t id = os::ThreadLanguageIsRussian() ? russianId : englishId;
  PassErrorToHost(connection, LoadMessageText(id));
}

void PassErrorToHost(HostConnection* connection, const std::u16string& text) {
  if (connection == nullptr) return;
  const std::u16string source = u"QR Code";
  connection->ReportError(kErrorCode, source.c_str(), text.c_str(), kErrorStatus);
}
