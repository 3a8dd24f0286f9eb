// Windows side of the operating-system layer.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <utility>

#include "os/Platform.h"

namespace os {
namespace {

// The module this code is linked into: the add-in DLL, whose resources hold the string table.
HMODULE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(&OwnModule), &module);
  return module;
}

// Closes its handle when it goes out of scope.
class FileHandle {
 public:
  explicit FileHandle(HANDLE handle) : handle_(handle) {}
  ~FileHandle() {
    if (Valid()) CloseHandle(handle_);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;

  bool Valid() const { return handle_ != INVALID_HANDLE_VALUE; }
  HANDLE Get() const { return handle_; }
  // Closes now; false when the close reports an error.
  bool Close() { return CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0; }

 private:
  HANDLE handle_;
};

bool WriteAll(HANDLE file, const uint8_t* data, size_t size) {
  constexpr size_t kLargestWrite = size_t{1} << 30;
  while (size > 0) {
    DWORD written = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, kLargestWrite));
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Asks a Win32 call that fills a buffer for the text, growing the buffer once when it reports
// the size it needs; empty when it fails.
template <class Fill>
std::wstring FilledText(Fill fill) {
  std::wstring text(MAX_PATH, L'\0');
  DWORD length = fill(text.data(), static_cast<DWORD>(text.size()));
  if (length >= text.size()) {
    text.resize(length);
    length = fill(text.data(), static_cast<DWORD>(text.size()));
  }
  if (length == 0 || length >= text.size()) return {};
  text.resize(length);
  return text;
}

// The file an open handle reaches, symbolic links followed: that file is replaced and the
// links stay.
std::wstring FinalPath(HANDLE file) {
  return FilledText([file](wchar_t* buffer, DWORD size) {
    return GetFinalPathNameByHandleW(file, buffer, size, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  });
}

std::wstring FullPath(const std::wstring& path) {
  return FilledText([&path](wchar_t* buffer, DWORD size) {
    return GetFullPathNameW(path.c_str(), size, buffer, nullptr);
  });
}

// A new, empty file beside target under a name no other writer uses.
HANDLE CreateTemporaryBeside(const std::wstring& target, std::wstring& name) {
  static std::atomic<uint64_t> created{0};
  const std::wstring folder = target.substr(0, target.find_last_of(L"\\/") + 1);
  constexpr int kAttempts = 100;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    name = folder + L".lumvaro-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(created.fetch_add(1)) + L".tmp";
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return INVALID_HANDLE_VALUE;
}

// A plain overwrite of a file that exists; never removed, whatever happens.
bool WriteInPlace(const std::wstring& target, const uint8_t* data, size_t size) {
  FileHandle file(CreateFileW(target.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.Valid()) return false;
  const bool complete = WriteAll(file.Get(), data, size);
  return file.Close() && complete;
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
  const std::wstring name(path.begin(), path.end());
  std::wstring target;
  bool exists = false;
  {
    // Opened for writing without truncation: whether the file could be written at all, and
    // what it is.
    FileHandle existing(CreateFileW(name.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (existing.Valid()) {
      // Devices such as NUL, and pipes, take the bytes as they come and are never replaced.
      if (GetFileType(existing.Get()) != FILE_TYPE_DISK) {
        const bool complete = WriteAll(existing.Get(), data, size);
        return existing.Close() && complete;
      }
      // A read-only file is never written, whatever privileges let the open through.
      BY_HANDLE_FILE_INFORMATION information;
      if (!GetFileInformationByHandle(existing.Get(), &information) ||
          (information.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return false;
      }
      target = FinalPath(existing.Get());
      exists = true;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      target = FullPath(name);
    }
  }
  if (target.empty()) return false;

  std::wstring temporary;
  FileHandle file(CreateTemporaryBeside(target, temporary));
  if (!file.Valid()) {
    // The folder takes no new file, but the file itself is writable: it is overwritten where it
    // stands, as before.
    return exists && GetLastError() == ERROR_ACCESS_DENIED && WriteInPlace(target, data, size);
  }
  bool complete = WriteAll(file.Get(), data, size);
  complete = file.Close() && complete;
  if (complete && MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return true;
  }
  DeleteFileW(temporary.c_str());
  return false;
}

}  // namespace os
