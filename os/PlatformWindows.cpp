// Windows side of the operating-system layer.
#include <windows.h>

#include <cstdio>
#include <locale.h>

#include "os/Platform.h"

namespace os {
namespace {

const wchar_t* Wide(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }

// The module this code is linked into: the add-in DLL, whose resources hold the string table.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

}  // namespace

StringBlock LoadStringBlock(uint16_t blockNumber) {
  const HMODULE module = OwnModule();
  const HRSRC resource = FindResourceW(module, MAKEINTRESOURCEW(blockNumber), MAKEINTRESOURCEW(6));
  if (resource == nullptr) return {};
  const HGLOBAL loaded = LoadResource(module, resource);
  if (loaded == nullptr) return {};
  const void* data = LockResource(loaded);
  if (data == nullptr) return {};
  return {static_cast<const char16_t*>(data), SizeofResource(module, resource)};
}

bool ThreadLanguageIsRussian() { return (GetThreadLocale() & 0x3FF) == 0x19; }

bool Utf16ToUtf8(std::u16string_view text, std::string& utf8) {
  if (text.empty()) return true;
  const wchar_t* wide = reinterpret_cast<const wchar_t*>(text.data());
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  const size_t start = utf8.size();
  utf8.resize(start + static_cast<size_t>(size));
  return WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data() + start, size, nullptr,
                             nullptr) == size;
}

bool WriteWholeFile(std::u16string_view path, const uint8_t* data, size_t size) {
  if (path.empty()) return false;
  const std::u16string terminated(path);
  FILE* file = _wfopen(Wide(terminated.c_str()), L"wb");
  if (file == nullptr) return false;
  bool complete = std::fwrite(data, 1, size, file) == size;
  if (std::fclose(file) != 0) complete = false;
  if (!complete) _wremove(Wide(terminated.c_str()));
  return complete;
}

void ApplyModuleLocale(const char16_t* name) {
  if (name != nullptr) _wsetlocale(LC_ALL, Wide(name));
}

}  // namespace os
