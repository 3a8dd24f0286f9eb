// Linux side of the operating-system layer.
#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "os/Platform.h"
#include "os/Utf16.h"

namespace os {
namespace {

struct Message {
  uint16_t id;
  const char16_t* text;
};

constexpr Message kMessages[] = {
#define MESSAGE(id, text) {id, u"" text},
#include "resources/Messages.inc"
#undef MESSAGE
};

constexpr uint16_t kFirstBlock = 1;

// The same blocks a Windows string-table resource holds: 16 counted entries each.
std::vector<std::u16string> BuildStringBlocks() {
  uint16_t highest = 0;
  for (const Message& message : kMessages) {
    highest = std::max<uint16_t>(highest, static_cast<uint16_t>(message.id / 16 + 1));
  }
  std::vector<std::u16string> blocks(highest + 1);
  for (uint16_t block = kFirstBlock; block <= highest; ++block) {
    std::u16string data;
    for (int position = 0; position < 16; ++position) {
      const int id = (block - 1) * 16 + position;
      const char16_t* text = u"";
      for (const Message& message : kMessages) {
        if (message.id == id) text = message.text;
      }
      const std::u16string_view view(text);
      data.push_back(static_cast<char16_t>(view.size()));
      data.append(view);
    }
    // A block with no entry at all does not exist.
    if (data.size() > 16) blocks[block] = std::move(data);
  }
  return blocks;
}

// The module's own C runtime locale: the C library's global locale belongs to the whole host
// process, so the component keeps one of its own instead of calling setlocale.
struct ModuleLocale {
  std::atomic<locale_t> current{static_cast<locale_t>(nullptr)};
  ~ModuleLocale() {
    if (locale_t old = current.exchange(nullptr)) freelocale(old);
  }
};
ModuleLocale moduleLocale;

bool LanguageIsRussian(const char* name) {
  return name != nullptr && std::strncmp(name, "ru", 2) == 0 &&
         (name[2] == '\0' || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

}  // namespace

StringBlock LoadStringBlock(uint16_t blockNumber) {
  static const std::vector<std::u16string> blocks = BuildStringBlocks();
  if (blockNumber < kFirstBlock || blockNumber >= blocks.size() || blocks[blockNumber].empty()) {
    return {};
  }
  const std::u16string& block = blocks[blockNumber];
  return {block.data(), block.size() * sizeof(char16_t)};
}

bool ThreadLanguageIsRussian() {
  const locale_t threadLocale = uselocale(static_cast<locale_t>(nullptr));
  if (threadLocale != LC_GLOBAL_LOCALE) {
    return LanguageIsRussian(nl_langinfo_l(NL_LOCALE_NAME(LC_MESSAGES), threadLocale));
  }
  return LanguageIsRussian(setlocale(LC_MESSAGES, nullptr));
}

bool Utf16ToUtf8(std::u16string_view text, std::string& utf8) {
  AppendUtf8(text, utf8, kReplaceUnpaired);
  return true;
}

bool WriteWholeFile(std::u16string_view path, const uint8_t* data, size_t size) {
  std::string narrowPath;
  // A path with an unpaired surrogate names no file: never write to a substitute.
  if (path.empty() || !AppendUtf8(path, narrowPath, kRejectUnpaired)) return false;
  const int fd = open(narrowPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool complete = true;
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      complete = false;
      break;
    }
    data += written;
    size -= static_cast<size_t>(written);
  }
  if (close(fd) != 0) complete = false;
  if (!complete) unlink(narrowPath.c_str());
  return complete;
}

void ApplyModuleLocale(const char16_t* name) {
  if (name == nullptr) return;
  std::string narrowName;
  if (!AppendUtf8(name, narrowName, kRejectUnpaired)) return;
  locale_t created = newlocale(LC_ALL_MASK, narrowName.c_str(), static_cast<locale_t>(nullptr));
  if (created == static_cast<locale_t>(nullptr)) return;
  if (locale_t old = moduleLocale.current.exchange(created)) freelocale(old);
}

}  // namespace os
